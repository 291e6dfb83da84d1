/*
 * Builds level tapes for tests and turns them into the samples a deck and sound card would record.
 * stream_builder collects levels one pulse at a time. pulse_block, tone_block and scheme_tape
 * write pilots, syncs and data bits into it, and take() ends each tape. edges_of reduces a tape to
 * the positions where its level changes. load_blocks reads pulse-width and turbo blocks back from
 * those positions. record warps the same positions by wow, samples the square wave by area,
 * filters it, adds scaled hiss, drift and DC, and to_int32 quantizes the result.
 */
#include "decode/deck_testutil.h"

#include <algorithm>
#include <cmath>

#include "decode/deck_parts_testutil.h"

namespace decode::deck {

namespace {

// A twelve-second period, so the level drift sweeps from +drift at time 0 to -drift at 6 s and
// back by 12 s.
constexpr double kDriftHz = 1.0 / 12;

// Builds a stream pulse by pulse.
class stream_builder {
 public:
  // scale_ converts 44100 Hz lengths to `rate`, so 48000 gives about 1.088. level_ is the level
  // before the first pulse, which flips it.
  stream_builder(std::int64_t rate, unsigned level)
      : scale_(static_cast<double>(rate) / 44100), level_(level) {}
  // A pulse: the level changes, then holds for `length` samples at 44100 Hz.
  void pulse(double length) {
    level_ ^= 1u;
    hold_samples(length);
  }
  // The level holds for `seconds`.
  void pause(double seconds) { hold_samples(seconds * 44100); }
  std::vector<std::uint8_t> take() { return std::move(levels_); }

 private:
  void hold_samples(double length_at_44100) {
    // Lengths scale with the rate, rounded where the pulse ends.
    due_ += length_at_44100 * scale_;
    // Rounding the running end instead of each length keeps errors from adding up. At rate 22050
    // two 11-sample pulses end at 5.5 and 11, which round to 6 and 11, giving lengths 6 and 5. The
    // max gives every pulse at least one sample.
    const auto end = std::max(static_cast<std::size_t>(std::llround(due_)), levels_.size() + 1);
    levels_.resize(end, static_cast<std::uint8_t>(level_));
  }

  double scale_;
  unsigned level_;
  double due_ = 0;
  std::vector<std::uint8_t> levels_;
};

// The common block: pilot, sync, then data bits of two pulses each.
void pulse_block(stream_builder& b, random& r, int pilot, int bytes) {
  for (int i = 0; i < pilot; ++i) b.pulse(27);
  b.pulse(8);
  b.pulse(9);
  for (int i = 0; i < bytes; ++i) {
    const auto byte = static_cast<unsigned>(r.next() >> 56);
    for (int bit = 7; bit >= 0; --bit) {
      // Each bit is two equal pulses, so a 1 takes 44 samples at 44100 Hz and a 0 takes 22.
      const double length = ((byte >> bit) & 1u) != 0 ? 22 : 11;
      b.pulse(length);
      b.pulse(length);
    }
  }
  b.pulse(40);
}

// The two-tone block: a 2400 Hz leader, then bytes with a start bit and two
// stop bits; 0 is one 1200 Hz cycle, 1 two 2400 Hz cycles.
void tone_block(stream_builder& b, random& r, int leader, int bytes) {
  constexpr double kShort = 44100.0 / 4800;  // a half cycle of 2400 Hz
  for (int i = 0; i < leader; ++i) b.pulse(kShort);
  for (int i = 0; i < bytes; ++i) {
    const unsigned byte = static_cast<unsigned>(r.next() >> 56) | 0x600u;  // two stop bits
    // Bit -1 is the start bit, which is always a 0; the data bits then go least significant first.
    for (int bit = -1; bit < 10; ++bit) {
      const bool one = bit >= 0 && ((byte >> bit) & 1u) != 0;
      // A 0 is two half cycles of 2 * kShort (one 1200 Hz cycle); a 1 is four of kShort, which is
      // about 9.19 samples.
      for (int p = 0; p < (one ? 4 : 2); ++p) b.pulse(one ? kShort : 2 * kShort);
    }
  }
}

// Wow (0.55 Hz) and flutter (6.3 Hz): the speed is 1 + wow * shape(t).
struct warp {
  double wow;
  static constexpr double kWowHz = 0.55;
  static constexpr double kFlutterHz = 6.3;
  double speed(double t) const {
    return 1 + wow * (0.7 * std::sin(2 * kPi * kWowHz * t) +
                      0.3 * std::sin(2 * kPi * kFlutterHz * t + 1));
  }
  // Tape seconds played by recording time t.
  double played(double t) const {
    const double w = 2 * kPi * kWowHz;
    const double f = 2 * kPi * kFlutterHz;
    // This is the integral of speed() from 0 to t, so played(0) is 0 and speed() is its
    // derivative.
    return t + wow * (0.7 * (1 - std::cos(w * t)) / w +
                      0.3 * (std::cos(1.0) - std::cos(f * t + 1)) / f);
  }
  // The recording time at which `tape_seconds` are played.
  double when(double tape_seconds) const {
    double t = tape_seconds;
    // Newton's method on played(t) = tape_seconds, which converges quickly from tape_seconds
    // because speed stays near 1 for small wow.
    for (int i = 0; i < 8; ++i) t -= (played(t) - tape_seconds) / speed(t);
    return t;
  }
};

}  // namespace

tape tape_like(std::int64_t rate, std::uint32_t seed, bool starts_high, double lead_seconds) {
  random r(seed);
  // Without a lead the first pulse is the stream's first samples.
  const bool lead = lead_seconds > 0;
  // The builder's level is the one before the first pulse flips it. With a lead, the pause holds
  // that level, so it must already be the starting level. Without a lead, the first pulse flips
  // it, so it starts at the opposite level.
  stream_builder b(rate, starts_high == lead ? 1u : 0u);
  if (lead) b.pause(lead_seconds);
  pulse_block(b, r, 800, 120);
  b.pause(0.5);
  tone_block(b, r, 800, 60);
  b.pause(0.4);
  pulse_block(b, r, 600, 100);
  b.pause(0.3);
  tape t;
  t.rate = rate;
  t.levels = b.take();
  return t;
}

tape scheme_tape(std::int64_t rate, std::uint32_t seed, scheme kind, int blocks, int bytes,
                 double lead_seconds, double pause_seconds,
                 std::vector<std::vector<std::uint8_t>>* contents) {
  random r(seed);
  // The lead, if any, is held at level 0, and the first pilot pulse raises it.
  stream_builder b(rate, 0u);
  if (lead_seconds > 0) b.pause(lead_seconds);
  const bool turbo = kind == scheme::turbo;
  for (int block = 0; block < blocks; ++block) {
    // Tone blocks add nothing to *contents.
    if (kind == scheme::tones) {
      tone_block(b, r, 800, bytes);
    } else {
      std::vector<std::uint8_t> data;
      std::uint8_t sum = 0;
      for (int i = 0; i < bytes; ++i) {
        data.push_back(static_cast<std::uint8_t>(r.next() >> 56));
        sum = static_cast<std::uint8_t>(sum ^ data.back());
      }
      // The appended byte makes the exclusive or of the whole block 0. For example, 0x12 and 0x34
      // give 0x26, and 0x12 ^ 0x34 ^ 0x26 is 0.
      data.push_back(sum);
      const double pilot = turbo ? 14 : 27;
      const double zero = turbo ? 6 : 11;
      for (int i = 0; i < 600; ++i) b.pulse(pilot);
      b.pulse(turbo ? 4 : 8);
      b.pulse(turbo ? 5 : 9);
      for (const std::uint8_t byte : data) {
        for (int bit = 7; bit >= 0; --bit) {
          const double length = ((byte >> bit) & 1u) != 0 ? 2 * zero : zero;
          b.pulse(length);
          b.pulse(length);
        }
      }
      // The closing 40-sample pulse exceeds 1.2 times either pilot (32.4 or 16.8), which is where
      // load_blocks ends a block.
      b.pulse(40);
      if (contents != nullptr) contents->push_back(data);
    }
    b.pause(pause_seconds);
  }
  tape t;
  t.rate = rate;
  t.levels = b.take();
  return t;
}

std::vector<std::vector<std::uint8_t>> load_blocks(const edges& e, scheme kind) {
  // Lengths in samples of a 44100 Hz tape.
  const bool turbo = kind == scheme::turbo;
  const double pilot = turbo ? 14 : 27;
  const double zero = turbo ? 6 : 11;
  std::vector<std::int64_t> pulses;
  // Each pulse is the distance between successive edges, so the stretch before the first edge is
  // not counted.
  for (std::size_t i = 1; i < e.at.size(); ++i) pulses.push_back(e.at[i] - e.at[i - 1]);
  std::vector<std::vector<std::uint8_t>> loaded;
  std::size_t i = 0;
  auto near_pilot = [&](std::int64_t p) {
    // Within a quarter of the pilot: 20.25 to 33.75 samples for pilot 27.
    return std::abs(static_cast<double>(p) - pilot) <= pilot * 0.25;
  };
  while (i < pulses.size()) {
    // The pilot: 200 pulses or more near its length.
    std::size_t run = 0;
    while (i < pulses.size() && near_pilot(pulses[i])) {
      ++run;
      ++i;
    }
    if (run < 200) {
      // After a short run, i already points past it at a non-pilot pulse. That pulse gives a run
      // of 0 on the next pass and is stepped over then, which guarantees progress.
      if (run == 0) ++i;
      continue;
    }
    // The sync pulse, then the bits.
    if (i >= pulses.size() || static_cast<double>(pulses[i]) >= pilot / 2) continue;
    // Only the first sync pulse is checked; the second is skipped with it.
    i += 2;
    std::vector<std::uint8_t> data;
    bool ended = false;
    while (!ended) {
      unsigned byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        // A pulse over 1.2 pilot lengths, or fewer than two pulses left, ends the block, and the
        // unfinished byte is dropped.
        if (i + 1 >= pulses.size() || static_cast<double>(pulses[i]) > pilot * 1.2) {
          ended = true;
          break;
        }
        const double pair = static_cast<double>(pulses[i] + pulses[i + 1]);
        // A pair is 22 samples for a 0 and 44 for a 1, and the threshold 3 * zero (33) lies
        // between. Bits arrive most significant first, matching scheme_tape.
        byte = byte << 1 | (pair > 3 * zero ? 1u : 0u);
        i += 2;
      }
      if (!ended) data.push_back(static_cast<std::uint8_t>(byte));
    }
    std::uint8_t sum = 0;
    for (const std::uint8_t v : data) sum = static_cast<std::uint8_t>(sum ^ v);
    if (!data.empty() && sum == 0) loaded.push_back(data);
  }
  return loaded;
}

tape random_bits(std::int64_t rate, std::size_t count, std::uint32_t seed) {
  random r(seed);
  tape t;
  t.rate = rate;
  t.levels.resize(count);
  // The top bit of each random value sets the level.
  for (auto& level : t.levels) level = static_cast<std::uint8_t>(r.next() >> 63);
  return t;
}

edges edges_of(const tape& t) {
  edges e;
  if (t.levels.empty()) return e;
  e.first_level = t.levels[0];
  for (std::size_t k = 1; k < t.levels.size(); ++k) {
    // Edge k lies between samples k - 1 and k. Levels 0,0,1,1,0 give edges at 2 and 4, with
    // first_level 0.
    if (t.levels[k] != t.levels[k - 1]) e.at.push_back(static_cast<std::int64_t>(k));
  }
  return e;
}

edges edges_of_stream(const std::vector<unsigned char>& stream, std::uint64_t count, bool lsb) {
  tape t;
  t.levels.resize(count);
  // Samples past the end of the stream stay at level 0.
  for (std::uint64_t k = 0; k < count && k / 8 < stream.size(); ++k) {
    // Most significant first puts sample k % 8 == 0 at shift 7.
    const unsigned shift = lsb ? static_cast<unsigned>(k % 8) : 7 - static_cast<unsigned>(k % 8);
    t.levels[k] = static_cast<std::uint8_t>((static_cast<unsigned>(stream[k / 8]) >> shift) & 1u);
  }
  return edges_of(t);
}

recording record(const tape& t, const deck_settings& d) {
  const edges e = edges_of(t);
  const warp w{d.wow};
  const auto tape_rate = static_cast<double>(t.rate);
  const auto rate = static_cast<double>(d.sound_rate);

  // Edge instants in recording time, in sound samples.
  recording rec;
  rec.channels = d.channels;
  std::vector<double> at;
  at.reserve(e.at.size());
  for (const std::int64_t k : e.at) {
    const double when = w.when(static_cast<double>(k) / tape_rate);
    at.push_back(when * rate);
    // The same warped instant is kept in tape samples, so tests can compare it with the edges they
    // find.
    rec.edge_at.push_back(when * tape_rate);
  }
  const double end = w.when(static_cast<double>(t.levels.size()) / tape_rate) * rate;
  const auto count = static_cast<std::size_t>(std::floor(end));

  // The square wave by area: each sample is the mean level over [n, n + 1).
  std::vector<double> square(count);
  std::size_t next = 0;
  unsigned level = e.first_level;
  for (std::size_t n = 0; n < count; ++n) {
    double high = 0;
    double from = static_cast<double>(n);
    const double to = from + 1;
    while (next < at.size() && at[next] < to) {
      // Only the high part of the interval adds to high. For a rising edge at 3.25 in sample 3,
      // high is 0.75 and the sample is 0.5 * level.
      if (level != 0) high += at[next] - from;
      from = at[next];
      level ^= 1u;
      ++next;
    }
    if (level != 0) high += to - from;
    square[n] = d.level * (2 * high - 1);
  }

  // The deck's band limit, the hiss, and the power of the signal where it
  // has edges nearby (the blocks, not the pauses).
  biquad hp = biquad::high_pass(d.low_cut_hz > 0 ? d.low_cut_hz : 1e-9, rate);
  biquad lp = biquad::low_pass(d.high_cut_hz > 0 ? d.high_cut_hz : rate * 0.49, rate);
  biquad noise_lp = biquad::low_pass(d.high_cut_hz > 0 ? d.high_cut_hz : rate * 0.49, rate);
  random r(d.seed);
  std::vector<double> noise(count);
  double signal_power = 0;
  double noise_power = 0;
  std::size_t active = 0;
  // A window of 100 tape samples converted to sound samples. Only samples within it of an edge
  // count toward the signal's power.
  const double near = 100 * rate / tape_rate;
  std::size_t edge = 0;
  for (std::size_t n = 0; n < count; ++n) {
    double v = square[n];
    if (d.low_cut_hz > 0) v = hp.step(v);
    if (d.high_cut_hz > 0) v = lp.step(v);
    square[n] = v;
    noise[n] = d.high_cut_hz > 0 && !d.white_hiss ? noise_lp.step(r.normal()) : r.normal();
    noise_power += noise[n] * noise[n];
    const auto x = static_cast<double>(n);
    while (edge < at.size() && at[edge] < x - near) ++edge;
    if (edge < at.size() && at[edge] < x + near) {
      signal_power += v * v;
      ++active;
    }
  }
  // The max avoids dividing by zero when there are no edges or no samples.
  signal_power /= static_cast<double>(std::max<std::size_t>(active, 1));
  noise_power /= static_cast<double>(std::max<std::size_t>(count, 1));
  // The gain sets signal power over scaled hiss power to 10^(snr_db/10). At 20 dB that ratio is
  // 100; the default of 200 dB makes the hiss negligible.
  const double noise_gain =
      noise_power > 0 ? std::sqrt(signal_power / noise_power / std::pow(10.0, d.snr_db / 10)) : 0;

  // A separate generator leaves the main hiss sequence the same whatever the other channels draw.
  random other(d.seed ^ 0x5555u);
  // The other channels' white hiss.
  const double other_hiss = std::sqrt(signal_power * std::pow(10.0, d.other_hiss_db / 10));
  rec.samples.resize(count * static_cast<std::size_t>(d.channels));
  for (std::size_t n = 0; n < count; ++n) {
    const double time = static_cast<double>(n) / rate;
    // A slow sweep from +drift to -drift over the first 6 seconds.
    const double gain = std::pow(10.0, d.drift_db / 20 * std::cos(2 * kPi * kDriftHz * time));
    double v = (square[n] + noise_gain * noise[n]) * gain;
    if (d.invert) v = -v;
    const double hiss = other_hiss > 0 ? other_hiss * other.normal() : 0;
    for (int c = 0; c < d.channels; ++c) {
      const double out =
          c == d.signal_channel ? v : d.other_gain * v + 0.001 * other.normal() + hiss;
      rec.samples[n * static_cast<std::size_t>(d.channels) + static_cast<std::size_t>(c)] =
          out + d.dc;
    }
  }
  return rec;
}

std::vector<std::int32_t> to_int32(const recording& r, int bits) {
  std::vector<std::int32_t> out(r.samples.size());
  // Below 32 bits, samples are scaled to the sample width and shifted up to 2^31 full scale. At 16
  // bits, 0.5 becomes 16384 and then 1073741824, and 1.0 clips to 32767 before the shift.
  const double scale = bits == 32 ? 2147483647.0 : std::ldexp(1.0, bits - 1);
  const double top = bits == 32 ? 2147483647.0 : scale - 1;
  const double bottom = bits == 32 ? -2147483648.0 : -scale;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double q = std::clamp(std::round(r.samples[i] * scale), bottom, top);
    // The multiply is done in 64 bits so that negative values are scaled without shifting them.
    out[i] = bits == 32 ? static_cast<std::int32_t>(q)
                        : static_cast<std::int32_t>(static_cast<std::int64_t>(q) *
                                                    (std::int64_t{1} << (32 - bits)));
  }
  return out;
}

std::vector<double> hiss(std::size_t count, std::uint64_t seed) {
  std::vector<double> samples(count);
  std::uint64_t x = seed;
  double smooth = 0;
  for (double& v : samples) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      // A 64-bit xorshift step with shifts 13, 7 and 17.
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // The top 53 bits give a double in [0, 1), so each sum of four lies in [-2, 2).
      sum += static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;  // 2^53: [0, 1) - 0.5
    }
    // A one-pole low-pass that moves 0.7 of the way toward each new sum.
    smooth += 0.7 * (sum - smooth);
    v = smooth;
  }
  return samples;
}

}  // namespace decode::deck
