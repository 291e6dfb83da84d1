// The signal path on recordings made by the test deck (deck_testutil.h): exact round
// trips of square waves, and tape-like recordings through a cassette deck.
#include "decode/signal_path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "decode/deck_testutil.h"
#include "decode/filters.h"

namespace decode {
namespace {

using tapeimage::bit_order;

// Packs tape levels one by one (the model the packer is checked against).
std::vector<unsigned char> pack(const deck::tape& t, bit_order order) {
  std::vector<unsigned char> bytes((t.levels.size() + 7) / 8, 0);
  for (std::size_t k = 0; k < t.levels.size(); ++k) {
    if (t.levels[k] == 0) continue;
    const unsigned bit = order == bit_order::msb_first ? 7 - k % 8 : k % 8;
    bytes[k / 8] = static_cast<unsigned char>(bytes[k / 8] | (1u << bit));
  }
  return bytes;
}

// Runs `samples` through a signal path in pieces of `piece` frames.
std::vector<unsigned char> decide(const settings& s, const std::vector<std::int32_t>& samples,
                                  std::size_t piece, signal_path* path) {
  std::vector<unsigned char> out;
  const std::size_t step = piece * static_cast<std::size_t>(s.channels);
  for (std::size_t i = 0; i < samples.size(); i += step) {
    path->push({samples.data() + i, std::min(step, samples.size() - i)}, &out);
  }
  path->finish(&out);
  return out;
}

// A square wave as reelplay plays a tape: no deck, no noise.
deck::deck_settings square_wave(std::int64_t rate) {
  deck::deck_settings d;
  d.sound_rate = rate;
  d.low_cut_hz = 0;
  d.high_cut_hz = 0;
  d.level = 0.5;
  return d;
}

TEST(SignalPath, GivesBackASquareWaveAtTheSameRateBitForBit) {
  // Random bits (pulses from one sample), and tape-like streams with long
  // runs that the high-pass lets decay to the midpoint.
  const deck::tape tapes[] = {
      deck::random_bits(44100, 200000, 1),   deck::random_bits(8000, 30001, 2),
      deck::tape_like(44100, 3, false, 0.5), deck::tape_like(44100, 4, true, 0),
      deck::tape_like(22050, 5, true, 1.5),
  };
  for (const auto& t : tapes) {
    const auto played = deck::record(t, square_wave(t.rate));
    for (const bit_order order : {bit_order::msb_first, bit_order::lsb_first}) {
      // Every sample width on the first tape, 16 bits on the others.
      for (const int bits : {16, 8, 24, 32}) {
        if (bits != 16 && &t != &tapes[0]) continue;
        const auto samples = deck::to_int32(played, bits);
        settings s;
        s.sound_rate = t.rate;
        s.tape_rate = t.rate;
        s.order = order;
        s.sample_bits = bits;
        signal_path path(s);
        const auto out = decide(s, samples, 1000, &path);
        EXPECT_EQ(path.tape_samples(), t.levels.size());
        ASSERT_TRUE(out == pack(t, order)) << t.levels.size() << " samples at " << t.rate << " Hz, "
                                           << bits << "-bit, " << tapeimage::bit_order_name(order);
      }
    }
  }
}

// The sound `value` (one value a sample, a tape's levels at its own rate)
// as a synthesiser makes a square wave, band-limited: each change of value
// becomes the step of an ideal low-pass at 0.9 times half the rate, cut off
// 64 samples either side, centred three quarters of a sample before the
// first sample of the new value (so that the samples meet its overshoot):
// the steps overshoot by about 8% of their height and ring on.
std::vector<double> band_limited(const std::vector<double>& value) {
  constexpr int kReach = 64;
  constexpr double kPi = 3.14159265358979;
  // The step at t samples from its centre: 1/2 + Si(2 pi 0.45 t) / pi,
  // Si by Simpson's rule.
  auto step = [&](double t) {
    const double x = 2 * kPi * 0.45 * t;
    const int parts = 2000;
    const double h = x / parts;
    auto f = [](double u) { return u == 0 ? 1 : std::sin(u) / u; };
    double si = f(0) + f(x);
    for (int i = 1; i < parts; ++i) si += (i % 2 != 0 ? 4 : 2) * f(i * h);
    return 0.5 + si * h / 3 / kPi;
  };
  std::vector<double> ring(2 * kReach + 1);
  for (int m = -kReach; m <= kReach; ++m) {
    ring[static_cast<std::size_t>(m + kReach)] = step(m + 0.75) - (m >= 0 ? 1 : 0);
  }
  std::vector<double> out = value;
  const auto count = static_cast<std::int64_t>(value.size());
  for (std::int64_t e = 1; e < count; ++e) {
    const double jump = value[static_cast<std::size_t>(e)] - value[static_cast<std::size_t>(e - 1)];
    if (jump == 0) continue;
    for (std::int64_t m = -kReach; m <= kReach; ++m) {
      const std::int64_t n = e + m;
      if (n >= 0 && n < count) {
        out[static_cast<std::size_t>(n)] += jump * ring[static_cast<std::size_t>(m + kReach)];
      }
    }
  }
  return out;
}

TEST(SignalPath, AnyLeadOrPauseKeepsTheFirstPulseWhole) {
  // A block of 1000 pulses of 22 samples (the first one high) after a lead,
  // and after it what the lead was. Whatever the lead, the blocks come back
  // bit for bit, with no pulse lost, split or added: a lead at the low
  // level, at the high level (one run with the first pulse), or silence at
  // the midpoint, also with a DC offset on the whole recording, a constant
  // 0.4 of the level above the midpoint (the first swing leaves it, and
  // through the high-pass passes the midpoint by only 0.6 of the level),
  // or hiss (each the tape as with the low lead). A lead longer than the
  // look-ahead holds nothing to measure the levels on. A pause is the lead
  // again between two such blocks. The square wave is flat as reelplay
  // plays a tape, or band-limited as a synthesiser makes it, its steps
  // overshooting: a level measured on its peaks is larger than the one it
  // keeps.
  enum class lead { low, high, middle, offset, between, hiss };
  const struct {
    double seconds;
    lead kind;
    bool ringing = false;
    bool pause = false;
  } cases[] = {
      {3, lead::low},
      {3, lead::high},
      {6, lead::low},
      {6, lead::high},
      {10, lead::low},
      {10, lead::high},
      {10, lead::middle},
      {30, lead::low},
      {30, lead::high},
      {30, lead::middle},
      {0, lead::low, true},
      {3, lead::low, true},
      {3, lead::high, true},
      {3, lead::middle, true},
      {3, lead::offset},
      {3, lead::offset, true},
      {3, lead::hiss},
      {3, lead::hiss, true},
      {10, lead::middle, true},
      {10, lead::offset, true},
      {10, lead::hiss, true},
      {1.5, lead::middle, false, true},
      {1.5, lead::middle, true, true},
      {1.5, lead::offset, true, true},
      {1.5, lead::hiss, true, true},
      {3, lead::between},
      {3, lead::between, true},
      {10, lead::between, true},
      {1.5, lead::between, true, true},
  };
  const std::int64_t rate = 44100;
  const double level = 0.5;
  for (const auto& c : cases) {
    deck::tape t;
    t.rate = rate;
    const auto lead_samples = static_cast<std::size_t>(c.seconds * rate);
    const std::uint8_t lead_level = c.kind == lead::high ? 1 : 0;
    // Where the tape holds the lead's level and the sound the lead.
    std::vector<bool> in_lead;
    auto add = [&](std::size_t count, std::uint8_t value, bool is_lead) {
      t.levels.insert(t.levels.end(), count, value);
      in_lead.insert(in_lead.end(), count, is_lead);
    };
    add(lead_samples, lead_level, true);
    for (int block = 0; block < (c.pause ? 2 : 1); ++block) {
      for (int p = 0; p < 1000; ++p) add(22, p % 2 == 0 ? 1 : 0, false);
      add(block == 0 && c.pause ? lead_samples : static_cast<std::size_t>(rate), lead_level, true);
    }
    std::vector<double> value(t.levels.size());
    const std::vector<double> noise = deck::hiss(value.size());
    double noise_peak = 0;
    for (const double v : noise) noise_peak = std::max(noise_peak, std::abs(v));
    for (std::size_t k = 0; k < value.size(); ++k) {
      value[k] = t.levels[k] != 0 ? level : -level;
      if (!in_lead[k]) continue;
      if (c.kind == lead::middle || c.kind == lead::offset) value[k] = 0;
      if (c.kind == lead::between) value[k] = 0.4 * level;
      // Hiss peaking at a fifth of the level (-14 dB), about 26 dB below
      // it in power.
      if (c.kind == lead::hiss) value[k] = noise[k] / noise_peak * 0.2 * level;
    }
    deck::recording r;
    r.samples = c.ringing ? band_limited(value) : value;
    // A DC offset of a fifth of full scale on all of it.
    if (c.kind == lead::offset) {
      for (double& v : r.samples) v += 0.2;
    }
    const auto samples = deck::to_int32(r, 16);
    settings s;
    signal_path path(s);
    const auto out = decide(s, samples, 4096, &path);
    std::uint64_t changes = 0;
    for (std::size_t k = 1; k < t.levels.size(); ++k) changes += t.levels[k] != t.levels[k - 1];
    const std::string what = std::to_string(c.seconds) + " s lead of kind " +
                             std::to_string(static_cast<int>(c.kind)) +
                             (c.ringing ? ", band-limited" : ", flat") + (c.pause ? ", pause" : "");
    EXPECT_EQ(path.edges(), changes) << what;
    EXPECT_TRUE(out == pack(t, bit_order::msb_first)) << what;
  }
}

// Pulses of 2 to 40 samples with random lengths.
deck::tape pulses_from_two(std::int64_t rate, std::size_t count, std::uint32_t seed) {
  deck::tape t = deck::random_bits(rate, count, seed);
  std::vector<std::uint8_t> levels;
  std::size_t i = 0;
  unsigned level = 0;
  while (levels.size() < count) {
    const std::size_t length = 2 + (std::size_t{t.levels[i % count]} * 13 +
                                    std::size_t{t.levels[(i + 1) % count]} * 7 + i * 5) %
                                       39;
    levels.insert(levels.end(), length, static_cast<std::uint8_t>(level));
    level ^= 1u;
    i += 2;
  }
  levels.resize(count);
  t.levels = levels;
  return t;
}

TEST(SignalPath, ThroughAnotherRateEveryEdgeComesBackWithinOneTapeSample) {
  const deck::tape t = pulses_from_two(44100, 441000, 9);
  const auto want = deck::edges_of(t);
  for (const std::int64_t rate : {48000, 96000}) {
    const auto samples = deck::to_int32(deck::record(t, square_wave(rate)), 16);
    settings s;
    s.sound_rate = rate;
    s.tape_rate = 44100;
    signal_path path(s);
    const auto out = decide(s, samples, 4096, &path);
    const auto got = deck::edges_of_stream(out, path.tape_samples(), false);
    ASSERT_EQ(got.at.size(), want.at.size()) << rate;
    EXPECT_EQ(got.first_level, want.first_level);
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < got.at.size(); ++i)
      worst = std::max(worst, std::abs(got.at[i] - want.at[i]));
    EXPECT_LE(worst, 1) << rate;
  }
}

// A recording case: what the deck does, and how the tape is read back.
struct deck_case {
  const char* name;
  deck::deck_settings deck;
  int bits = 16;
  bool starts_high = false;
  double lead = 0.5;
  double allowed = 1.0;  // worst edge error in tape samples after one constant delay
  settings path{};
};

std::vector<deck_case> deck_cases() {
  std::vector<deck_case> cases;
  auto add = [&](const char* name, auto&& change) {
    deck_case c{name, {}};
    c.deck.snr_db = 26;
    change(c);
    cases.push_back(c);
  };
  add("clean, 16-bit", [](deck_case& c) { c.deck.snr_db = 200; });
  add("26 dB hiss", [](deck_case&) {});
  add("20 dB hiss", [](deck_case& c) {
    c.deck.snr_db = 20;
    c.allowed = 1.5;
  });
  add("DC offset, begins with ones", [](deck_case& c) {
    c.deck.dc = 0.2;
    c.starts_high = true;
    c.lead = 0;
  });
  add("level drift +-6 dB", [](deck_case& c) { c.deck.drift_db = 6; });
  add("wow and flutter 0.5%", [](deck_case& c) { c.deck.wow = 0.005; });
  add("inverted polarity", [](deck_case& c) {
    c.deck.invert = true;
    c.path.invert = true;
  });
  add("right channel of two, left silent", [](deck_case& c) {
    c.deck.channels = 2;
    c.deck.signal_channel = 1;
  });
  add("left of two, right out of phase", [](deck_case& c) {
    c.deck.channels = 2;
    c.deck.other_gain = -0.8;
  });
  add("20 dB hiss, low-pass at 6000 Hz", [](deck_case& c) {
    c.deck.snr_db = 20;
    c.path.lowpass_hz = 6000;
    c.allowed = 1.5;
  });
  add("8-bit", [](deck_case& c) { c.bits = 8; });
  add("24-bit", [](deck_case& c) { c.bits = 24; });
  add("float", [](deck_case& c) { c.bits = 32; });
  add("48000 Hz sound, 44100 Hz tape", [](deck_case& c) { c.deck.sound_rate = 48000; });
  add("all at 26 dB", [](deck_case& c) {
    c.deck.dc = -0.1;
    c.deck.drift_db = 6;
    c.deck.wow = 0.005;
    c.bits = 24;
    c.lead = 1.0;
  });
  add("all at 20 dB, begins with ones", [](deck_case& c) {
    c.deck.snr_db = 20;
    c.deck.dc = 0.1;
    c.deck.drift_db = 6;
    c.deck.wow = 0.005;
    c.deck.invert = true;
    c.path.invert = true;
    c.starts_high = true;
    c.lead = 0;
    c.allowed = 1.5;
  });
  return cases;
}

// How the tape read back from a recording compares with the truth.
struct comparison {
  std::string problem;  // "" when the pulses are exactly the original ones
  double worst = 0;     // worst edge error after the best constant delay
};

comparison compare(const deck::tape& t, const deck::recording& rec,
                   const std::vector<unsigned char>& out, std::uint64_t samples, bool lsb) {
  const auto want = deck::edges_of(t);
  const auto got = deck::edges_of_stream(out, samples, lsb);
  comparison c;
  if (got.first_level != want.first_level) {
    c.problem = "begins at the wrong level";
  } else if (got.at.size() != want.at.size()) {
    c.problem = std::to_string(got.at.size()) + " edges, not " + std::to_string(want.at.size());
  } else {
    double lo = 0;
    double hi = 0;
    for (std::size_t i = 0; i < got.at.size(); ++i) {
      const double e = static_cast<double>(got.at[i]) - rec.edge_at[i];
      lo = i == 0 ? e : std::min(lo, e);
      hi = i == 0 ? e : std::max(hi, e);
    }
    c.worst = (hi - lo) / 2;
  }
  return c;
}

// Case `c` recorded by the deck: the tape, the recording and its samples.
struct take {
  deck::tape tape;
  deck::recording rec;
  std::vector<std::int32_t> samples;
};
take record_case(const deck_case& c) {
  take k{deck::tape_like(44100, 7, c.starts_high, c.lead), {}, {}};
  k.rec = deck::record(k.tape, c.deck);
  k.samples = deck::to_int32(k.rec, c.bits);
  return k;
}

// Reads take `k` of case `c` back with `s` (its rates and channels filled in).
comparison read_back(const deck_case& c, const take& k, settings s, int* channel = nullptr) {
  s.sound_rate = c.deck.sound_rate;
  s.tape_rate = k.tape.rate;
  s.channels = c.deck.channels;
  s.sample_bits = c.bits;
  s.invert = c.path.invert;
  signal_path path(s);
  const auto out = decide(s, k.samples, 8192, &path);
  if (channel != nullptr) *channel = path.chosen_channel();
  return compare(k.tape, k.rec, out, path.tape_samples(), false);
}

// Records case `c` with the deck and reads it back with `s`.
comparison run_case(const deck_case& c, settings s, int* channel = nullptr) {
  return read_back(c, record_case(c), s, channel);
}

TEST(SignalPath, RecoversEveryPulseOfADeckRecording) {
  for (const auto& c : deck_cases()) {
    int channel = 0;
    const comparison r = run_case(c, c.path, &channel);
    EXPECT_EQ(r.problem, "") << c.name;
    EXPECT_LE(r.worst, c.allowed) << c.name;
    std::printf("  %-36s worst edge error %.2f tape samples\n", c.name, r.worst);
    if (c.deck.channels == 2) {
      EXPECT_EQ(channel, c.deck.signal_channel) << c.name;
    }
  }
}

// A worn tape: one scheme's blocks with pauses, hiss everywhere (in the
// pauses too), and how the tape read back must compare.
struct worn_case {
  const char* name;
  deck::scheme kind;
  double snr_db;
  bool white = false;        // white hiss, not band-limited by the deck
  double lead = 0.5;         // seconds of lead at the low level
  bool flat = false;         // no deck: a square wave and hiss only
  double other_hiss_db = 0;  // 0: mono; else stereo, the left hiss only
  double allowed = 0;        // worst edge error, 0: not checked
};

std::vector<worn_case> worn_cases() {
  using deck::scheme;
  // White hiss (the deck's band limit leaves it whole) down to 6 dB for
  // the slower schemes and 9 dB for the turbo one; the deck's own hiss,
  // band-limited with the signal and so harder to tell from it, down to
  // 12, 10 and 12 dB.
  std::vector<worn_case> cases = {
      {"pulse width, 14 dB", scheme::pulse_width, 14, false, 0.5, false, 0, 1.5},
      {"pulse width, 14 dB white", scheme::pulse_width, 14, true, 0.5, false, 0, 1.5},
      {"pulse width, 12 dB", scheme::pulse_width, 12},
      {"pulse width, 8 dB white", scheme::pulse_width, 8, true},
      {"pulse width, 6 dB white", scheme::pulse_width, 6, true},
      {"tones, 14 dB", scheme::tones, 14, false, 0.5, false, 0, 1.5},
      {"tones, 10 dB", scheme::tones, 10},
      {"tones, 8 dB white", scheme::tones, 8, true},
      {"tones, 6 dB white", scheme::tones, 6, true},
      {"turbo, 14 dB white", scheme::turbo, 14, true, 0.5, false, 0, 1.5},
      {"turbo, 12 dB", scheme::turbo, 12},
      {"turbo, 10 dB white", scheme::turbo, 10, true},
      {"turbo, 9 dB white", scheme::turbo, 9, true},
      {"4 s of hiss first, 10 dB white", scheme::pulse_width, 10, true, 4},
      {"4 s of hiss first, 12 dB", scheme::pulse_width, 12, false, 4},
      {"4 s at one level first, 20 dB", scheme::pulse_width, 20, true, 4, true, 0, 1},
      {"4 s at one level first, clean", scheme::pulse_width, 200, false, 4, true, 0, 1},
      {"left hiss 10 dB louder, 12 dB", scheme::pulse_width, 12, false, 0.5, false, 10},
  };
  return cases;
}

TEST(SignalPath, ReadsWornTapesWithHissInThePauses) {
  // Every pulse of every block comes back, none added in the pauses, and
  // a loader of the pulse-width blocks loads each one.
  for (const auto& c : worn_cases()) {
    std::vector<std::vector<std::uint8_t>> contents;
    const deck::tape t = deck::scheme_tape(44100, 21, c.kind, 3, 60, c.lead, 0.7, &contents);
    deck::deck_settings d = c.flat ? square_wave(44100) : deck::deck_settings{};
    d.snr_db = c.snr_db;
    d.white_hiss = c.white;
    if (c.other_hiss_db != 0) {
      // Quiet enough that the louder hiss does not clip.
      d.channels = 2;
      d.signal_channel = 1;
      d.other_hiss_db = c.other_hiss_db;
      d.level = 0.05;
    }
    const deck::recording rec = deck::record(t, d);
    settings s;
    s.channels = d.channels;
    signal_path path(s);
    const auto out = decide(s, deck::to_int32(rec, 16), 4096, &path);
    const comparison r = compare(t, rec, out, path.tape_samples(), false);
    std::printf("  %-32s %s, worst edge error %.2f\n", c.name,
                r.problem.empty() ? "every pulse" : r.problem.c_str(), r.worst);
    EXPECT_EQ(r.problem, "") << c.name;
    if (c.allowed > 0) {
      EXPECT_LE(r.worst, c.allowed) << c.name;
    }
    if (c.other_hiss_db != 0) {
      EXPECT_EQ(path.chosen_channel(), 1) << c.name;
    }
    if (c.kind != deck::scheme::tones) {
      const auto loaded =
          deck::load_blocks(deck::edges_of_stream(out, path.tape_samples(), false), c.kind);
      EXPECT_TRUE(loaded == contents)
          << c.name << ": " << loaded.size() << " of " << contents.size() << " blocks load";
    }
  }
}

TEST(SignalPath, TheObserverSeesEveryFrameAndEveryEdgeOfTheTape) {
  // With an observer the tape is the same; it sees each frame once, in
  // order, with the low threshold below the high one, and exactly the
  // tape's edges, each where the frames' level changes.
  struct recorder : signal_observer {
    std::int64_t next = 0;
    bool in_order = true;
    bool thresholds_ordered = true;
    std::vector<std::int64_t> edges;
    std::vector<std::int64_t> level_changes;  // frames where `level` changes
    bool last = false;
    void frame(std::int64_t frame, float, float low, float high, bool level) override {
      in_order = in_order && frame == next;
      next = frame + 1;
      thresholds_ordered = thresholds_ordered && low <= high;
      if (frame > 0 && level != last) level_changes.push_back(frame);
      last = level;
    }
    void edge(double, std::int64_t tape_sample, bool) override { edges.push_back(tape_sample); }
  };
  const deck::tape t = deck::scheme_tape(44100, 3, deck::scheme::pulse_width, 2, 20, 0.5, 0.4);
  deck::deck_settings d;
  d.snr_db = 12;
  const auto samples = deck::to_int32(deck::record(t, d), 16);
  settings plain;
  signal_path unobserved(plain);
  const auto want = decide(plain, samples, 4096, &unobserved);
  recorder r;
  settings s;
  s.observer = &r;
  signal_path path(s);
  const auto out = decide(s, samples, 4096, &path);
  EXPECT_TRUE(out == want);
  EXPECT_TRUE(r.in_order);
  EXPECT_EQ(r.next, static_cast<std::int64_t>(samples.size()));
  EXPECT_TRUE(r.thresholds_ordered);
  const auto got = deck::edges_of_stream(out, path.tape_samples(), false);
  EXPECT_EQ(r.edges, got.at);
  ASSERT_EQ(r.level_changes.size(), got.at.size());
  for (std::size_t i = 0; i < got.at.size(); ++i) {
    // The trigger turns a few frames after the crossing it places.
    EXPECT_LE(std::abs(r.level_changes[i] - got.at[i]), 8) << i;
  }
}

TEST(SignalPath, DefaultHysteresisLiesWellInsideTheRangeThatWorks) {
  // The hysteresis values (in 5% steps) at which every deck case comes out
  // right: too little lets hiss between blocks make pulses, too much loses
  // the first pulses after a pause. The default must lie inside with a
  // step to spare on either side. Each case is recorded once and read back
  // at every value.
  const settings defaults;
  int lowest = 100;
  int highest = 0;
  std::map<int, int> wrong;  // cases not right, by hysteresis in percent
  for (const auto& c : deck_cases()) {
    const take k = record_case(c);
    for (int percent = 35; percent <= 70; percent += 5) {
      settings s;
      s.hysteresis = percent / 100.0;
      const comparison r = read_back(c, k, s);
      wrong[percent] += r.problem.empty() && r.worst <= c.allowed ? 0 : 1;
    }
  }
  for (const auto& [percent, cases] : wrong) {
    if (cases == 0) {
      lowest = std::min(lowest, percent);
      highest = std::max(highest, percent);
    }
  }
  std::printf("  every case right from %d%% to %d%% hysteresis; default %.0f%%\n", lowest, highest,
              defaults.hysteresis * 100);
  EXPECT_GE(defaults.hysteresis * 100, lowest + 5);
  EXPECT_LE(defaults.hysteresis * 100, highest - 5);
}

TEST(SignalPath, DefaultNoiseFloorKeepsHissOutAndQuietSignalsIn) {
  // Hiss whose peaks reach -43 dBFS makes no pulse, and a recording whose
  // pulses peak at -32 dBFS loses none, at the default floor; the floors
  // (in 2 dB steps) that do both are printed.
  deck::recording hiss;
  hiss.samples = deck::hiss(44100 * 4);
  double peak = 0;
  for (const double v : hiss.samples) peak = std::max(peak, std::abs(v));
  for (double& v : hiss.samples) v *= std::pow(10.0, -43.0 / 20) / peak;
  deck_case quiet{"quiet", {}};
  quiet.deck.level = std::pow(10.0, -32.0 / 20) / 1.1;  // the deck's overshoot adds about 10%
  quiet.deck.snr_db = 30;
  const auto hiss_samples = deck::to_int32(hiss, 16);
  const take quiet_take = record_case(quiet);
  int lowest = 0;
  int highest = -100;
  for (int floor_db = -60; floor_db <= -20; floor_db += 2) {
    settings s;
    s.noise_floor_db = floor_db;
    signal_path path(s);
    decide(s, hiss_samples, 4096, &path);
    const bool ok = path.edges() == 0 && read_back(quiet, quiet_take, s).problem.empty();
    if (ok) {
      lowest = std::min(lowest, floor_db);
      highest = std::max(highest, floor_db);
    }
    if (floor_db == -40) {
      EXPECT_TRUE(ok) << "the default floor";
    }
  }
  std::printf("  hiss out and quiet pulses in from %d to %d dBFS; default -40\n", lowest, highest);
}

TEST(SignalPath, HissAloneMakesNoPulseWhateverItsLevel) {
  // Four seconds of hiss alone, quiet (-52 dBFS RMS) or loud (-12 dBFS
  // RMS): no pulse, with the default settings and with neither a noise
  // floor nor hysteresis; the pause gate keeps it out.
  deck::recording rec;
  rec.samples = deck::hiss(44100 * 4);
  double power = 0;
  for (const double v : rec.samples) power += v * v;
  const double rms = std::sqrt(power / static_cast<double>(rec.samples.size()));
  for (const double level_db : {-52.0, -12.0}) {
    deck::recording scaled = rec;
    for (double& v : scaled.samples) v *= std::pow(10.0, level_db / 20) / rms;
    for (const bool floor : {true, false}) {
      settings s;
      if (!floor) {
        s.noise_floor_db = -200;
        s.hysteresis = 0;
      }
      signal_path path(s);
      decide(s, deck::to_int32(scaled, 16), 4096, &path);
      EXPECT_EQ(path.edges(), 0u) << level_db << " dBFS, floor " << floor;
      EXPECT_GT(path.loudest(), 0) << level_db;
    }
  }
}

TEST(SignalPath, AutomaticChannelIsTheStrongestAfterDcRemoval) {
  // Channel 1 carries a large DC offset but little signal; channel 3 the
  // signal.
  const deck::tape t = deck::tape_like(44100, 11, false, 0.2);
  deck::deck_settings d;
  d.channels = 3;
  d.signal_channel = 2;
  d.other_gain = 0.05;
  d.dc = 0.6;
  const deck::recording rec = deck::record(t, d);
  settings s;
  s.channels = 3;
  signal_path path(s);
  const auto out = decide(s, deck::to_int32(rec, 16), 4096, &path);
  EXPECT_EQ(path.chosen_channel(), 2);
  EXPECT_EQ(compare(t, rec, out, path.tape_samples(), false).problem, "");

  settings mix = s;
  mix.mode = channel_mode::mix;
  signal_path mixed(mix);
  decide(mix, deck::to_int32(rec, 16), 4096, &mixed);
  EXPECT_EQ(mixed.chosen_channel(), -1);
}

TEST(SignalPath, CountsPulsesAndClippedSamples) {
  // A 16-bit square wave at full scale: every sample clipped; pulses of 3
  // and 5 samples.
  deck::tape t;
  t.rate = 8000;
  for (int i = 0; i < 1000; ++i) {
    t.levels.insert(t.levels.end(), 3, 1);
    t.levels.insert(t.levels.end(), 5, 0);
  }
  deck::deck_settings d = square_wave(8000);
  d.level = 1.0;
  settings s;
  s.sound_rate = 8000;
  s.tape_rate = 8000;
  s.measure = true;
  signal_path path(s);
  const auto out = decide(s, deck::to_int32(deck::record(t, d), 16), 333, &path);
  EXPECT_TRUE(out == pack(t, bit_order::msb_first));
  EXPECT_EQ(path.edges(), 1999u);
  EXPECT_EQ(path.figures().samples, 8000u);
  EXPECT_EQ(path.figures().clipped, 8000u);
  EXPECT_EQ(path.figures().pulse_lengths[1], 999u);  // 3 samples: bin 2-3
  EXPECT_EQ(path.figures().pulse_lengths[2], 999u);  // 5 samples: bin 4-7
}

TEST(SignalPath, AnEmptyOrShortRecordingGivesItsSamples) {
  for (const std::size_t frames :
       {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
    settings s;
    signal_path path(s);
    std::vector<std::int32_t> samples(frames, 1 << 28);
    const auto out = decide(s, samples, 3, &path);
    EXPECT_EQ(path.tape_samples(), frames);
    EXPECT_EQ(out.size(), (frames + 7) / 8);
  }
}

TEST(SignalPath, AShortBurstAmidHissIsDecoded) {
  // Bursts of 22-sample pulses shorter than the gate's 50 ms window, down
  // to a single pulse, alone amid white hiss 30 or 20 dB below them: every
  // edge comes back, in place within a tape sample, none added. Around
  // them the tape is at its low level (as a deck plays a tape), or the
  // sound is hiss alone about the midpoint (a burst cut out of a
  // recording), where no window looks like two levels: there the level
  // holds after the burst.
  struct short_case {
    const char* name;
    std::size_t before, pulses, after;  // samples, 22-sample pulses, samples
  };
  const short_case cases[] = {
      {"one pulse", 22050, 1, 22050},
      {"three pulses", 22050, 3, 22050},
      {"10 ms", 22050, 20, 22050},
      {"20 ms", 22050, 40, 22050},
      {"40 ms", 22050, 80, 22050},
      {"20 ms, 0.1 s file", 2205, 40, 1527},
      {"20 ms, 4 s file", 132300, 40, 44100},
  };
  for (const bool mid : {false, true}) {
    for (const double snr_db : {30.0, 20.0}) {
      for (const auto& c : cases) {
        // About the midpoint, a burst needs a window's RMS four times the
        // hiss's (three pulses do at 30 dB, not at 20), and a burst that is
        // most of a file lifts the hiss measured past it: not yet read.
        if (mid && (c.pulses < (snr_db < 30 ? 20u : 3u) || c.before < 22050)) continue;
        const std::string name = std::string(c.name) + (mid ? ", hiss alone around" : "") + ", " +
                                 std::to_string(static_cast<int>(snr_db)) + " dB";
        deck::tape t;
        t.levels.assign(c.before, 0);
        for (std::size_t i = 0; i < c.pulses; ++i) {
          t.levels.insert(t.levels.end(), 22, static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 0));
        }
        t.levels.insert(t.levels.end(), c.after, 0);
        deck::deck_settings d = square_wave(44100);
        deck::recording rec;
        if (mid) {
          // The clean burst, nothing around it, and hiss of its own.
          rec = deck::record(t, d);
          const std::vector<double> noise = deck::hiss(rec.samples.size(), 7);
          double power = 0;
          for (const double v : noise) power += v * v;
          const double gain = d.level * std::pow(10.0, -snr_db / 20) /
                              std::sqrt(power / static_cast<double>(noise.size()));
          for (std::size_t i = 0; i < rec.samples.size(); ++i) {
            const bool in_burst = i >= c.before && i < c.before + 22 * c.pulses;
            rec.samples[i] = (in_burst ? rec.samples[i] : 0) + gain * noise[i];
          }
        } else {
          d.snr_db = snr_db;
          d.white_hiss = true;
          rec = deck::record(t, d);
        }
        settings s;
        signal_path path(s);
        const auto out = decide(s, deck::to_int32(rec, 16), 4096, &path);
        ASSERT_EQ(path.tape_samples(), t.levels.size()) << name;
        const deck::edges got = deck::edges_of_stream(out, path.tape_samples(), false);
        // The edges expected and where they truly are.
        deck::edges want = deck::edges_of(t);
        std::vector<double> truth = rec.edge_at;
        if (mid) {
          // Those between two pulses, and the burst's start if the tape
          // starts low (either side of hiss about the midpoint will do).
          const auto from = static_cast<std::ptrdiff_t>(got.first_level == 0 ? 0 : 1);
          const auto to = static_cast<std::ptrdiff_t>(c.pulses);
          want.first_level = got.first_level;
          want.at.assign(want.at.begin() + from, want.at.begin() + to);
          truth.assign(truth.begin() + from, truth.begin() + to);
        }
        EXPECT_EQ(got.first_level, want.first_level) << name;
        ASSERT_EQ(got.at.size(), want.at.size()) << name;
        for (std::size_t k = 0; k < want.at.size(); ++k) {
          // A step from hiss about the midpoint is half a swing, found
          // late: within half the pulse.
          const double allowed = mid && k == 0 && got.first_level == 0 ? 11.0 : 1.0;
          EXPECT_LE(std::abs(static_cast<double>(got.at[k]) - truth[k]), allowed)
              << name << ", edge " << k << " at " << got.at[k];
        }
      }
    }
  }
}

}  // namespace
}  // namespace decode

namespace decode {
namespace {

// Counts what an observer is told.
struct counting_observer : signal_observer {
  std::int64_t frames = 0;
  bool in_order = true;
  bool thresholds_ordered = true;
  std::vector<std::int64_t> edges;
  std::vector<bool> levels;
  void frame(std::int64_t f, float, float low, float high, bool) override {
    in_order = in_order && f == frames;
    thresholds_ordered = thresholds_ordered && low <= high;
    ++frames;
  }
  void edge(double, std::int64_t tape_sample, bool level) override {
    edges.push_back(tape_sample);
    levels.push_back(level);
  }
};

TEST(SignalPath, AnObserverSeesEveryFrameAndEdgeAndChangesNothing) {
  const deck::tape t = deck::tape_like(44100, 9, false, 0.5);
  deck::deck_settings d;
  d.snr_db = 26;
  const auto samples = deck::to_int32(deck::record(t, d), 16);
  settings s;
  signal_path plain(s);
  const auto expected = decide(s, samples, 777, &plain);
  counting_observer seen;
  s.observer = &seen;
  signal_path observed(s);
  EXPECT_TRUE(decide(s, samples, 777, &observed) == expected);
  EXPECT_EQ(seen.frames, static_cast<std::int64_t>(samples.size()));
  EXPECT_TRUE(seen.in_order);
  EXPECT_TRUE(seen.thresholds_ordered);
  // The edges told are the tape's level changes, in order, each to the
  // level after it.
  const deck::edges e = deck::edges_of_stream(expected, observed.tape_samples(), false);
  ASSERT_EQ(seen.edges.size(), e.at.size());
  for (std::size_t i = 0; i < e.at.size(); ++i) {
    EXPECT_EQ(seen.edges[i], e.at[i]) << i;
    EXPECT_EQ(seen.levels[i], ((e.first_level + i + 1) % 2) != 0) << i;
  }
}

TEST(SignalPath, HalvesWithTheSegmentsMeasuredWhilePreparingGiveTheSameTape) {
  // The preparing half measures the gate's segments across its pieces (a
  // segment split between two, the last one short) exactly as the deciding
  // half would; under hiss (smoothed) the deciding half measures them.
  struct piece_case {
    const char* name;
    double snr_db;
    bool white;
    std::size_t piece;
  };
  const piece_case cases[] = {
      {"clean, pieces of 777 frames", 200, false, 777},
      {"clean, pieces of 4096 frames", 200, false, 4096},
      {"hiss at 26 dB, pieces of 777 frames", 26, false, 777},
      {"white hiss at 8 dB, pieces of 1000 frames", 8, true, 1000},
  };
  for (const auto& c : cases) {
    const deck::tape t = deck::tape_like(44100, 9, false, 0.5);
    deck::deck_settings d;
    d.snr_db = c.snr_db;
    d.white_hiss = c.white;
    auto samples = deck::to_int32(deck::record(t, d), 16);
    samples.resize(samples.size() - 123);
    settings s;
    s.look_ahead = 5000;  // most of the recording in pieces after it
    signal_path whole(s);
    const auto expected = decide(s, samples, c.piece, &whole);
    signal_path halves(s);
    std::vector<unsigned char> out;
    std::vector<std::int32_t> signal;
    std::vector<std::int32_t> filtered;  // all of the signal, in order
    std::vector<signal_path::segment_moments> segments;
    std::vector<signal_path::segment_moments> given;
    auto take = [&] {
      filtered.insert(filtered.end(), signal.begin(), signal.end());
      given.insert(given.end(), segments.begin(), segments.end());
      halves.decide(signal, segments, &out);
    };
    for (std::size_t i = 0; i < samples.size(); i += c.piece) {
      halves.prepare({samples.data() + i, std::min(c.piece, samples.size() - i)}, &signal,
                     &segments);
      take();
    }
    halves.prepare_end(&signal, &segments);
    take();
    halves.close(&out);
    EXPECT_TRUE(out == expected) << c.name;
    EXPECT_EQ(halves.edges(), whole.edges()) << c.name;
    // Every segment of 441 samples measured while preparing, in order,
    // unless smoothed: the powers of its samples at even offsets.
    ASSERT_EQ(filtered.size(), samples.size()) << c.name;
    const std::size_t count = (samples.size() + 440) / 441;
    ASSERT_EQ(given.size(), whole.figures().smoothing > 1 ? 0 : count) << c.name;
    for (std::size_t k = 0; k < given.size(); ++k) {
      ASSERT_EQ(given[k].index, static_cast<std::int64_t>(k)) << c.name;
      double want[5] = {};
      for (std::size_t j = k * 441; j < std::min(filtered.size(), k * 441 + 441); j += 2) {
        const double v = filtered[j];
        want[0] += 1;
        want[1] += v;
        want[2] += v * v;
        want[3] += v * v * v;
        want[4] += v * v * v * v;
      }
      const signal_path::moments& m = given[k].m;
      const double got[5] = {m.n, m.s1, m.s2, m.s3, m.s4};
      for (int p = 0; p < 5; ++p) {
        ASSERT_NEAR(got[p], want[p], 1e-9 * std::abs(want[p]) + 1e-6) << c.name << ", " << k;
      }
    }
  }
}

}  // namespace
}  // namespace decode

namespace decode {
namespace {

// The instants of the edges an observer is told, in sound samples.
struct instants_observer : signal_observer {
  std::vector<double> at;
  void frame(std::int64_t, float, float, float, bool) override {}
  void edge(double sound_time, std::int64_t, bool) override { at.push_back(sound_time); }
};

TEST(SignalPath, AGlitchTakenBackLeavesTheRunsMeanWhole) {
  // Runs of 40 samples at +-0.1 with linear steps of 8 samples, smoothed
  // over 5 samples (glitches of 2 samples or less are hiss). In high runs,
  // 12 samples before their fall, a dip of 0.8 and 2 samples later a
  // rise of 0.8: after the smoothing, two samples below the trigger's
  // low threshold, then back, an edge found and taken back. The two cancel
  // in the run's sum, so each fall is timed within a quarter of a sample of
  // its instant without them (the levels tracked take the run's part before
  // the dip once, 0.09 samples); a mean taken over other samples than its
  // sum's times the falls 1.3 samples late. The look-ahead holds no dips.
  auto sound = [](bool glitches) {
    std::vector<double> v(4410, -0.1);
    for (int pulse = 0; pulse < 400; ++pulse) {
      const double from = pulse % 2 == 0 ? -0.1 : 0.1;
      for (int m = 1; m <= 8; ++m) v.push_back(from - 2 * from * m / 8);
      const std::size_t start = v.size();
      v.insert(v.end(), 40, -from);
      if (glitches && from < 0 && pulse > 200) {
        v[start + 28] -= 0.8;
        v[start + 30] += 0.8;
      }
    }
    v.insert(v.end(), 4410, v.back());
    return v;
  };
  auto instants = [](const std::vector<double>& v) {
    deck::recording r;
    r.samples = v;
    settings s;
    s.highpass_hz = 0;
    s.smoothing = 5;
    s.look_ahead = 8820;
    instants_observer seen;
    s.observer = &seen;
    signal_path path(s);
    decide(s, deck::to_int32(r, 24), 4096, &path);
    return seen.at;
  };
  const std::vector<double> want = instants(sound(false));
  const std::vector<double> got = instants(sound(true));
  ASSERT_EQ(want.size(), 400u);
  ASSERT_EQ(got.size(), want.size());
  int moved = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (std::abs(got[i] - want[i]) > 0.25 && moved++ < 5) {
      ADD_FAILURE() << "edge " << i << " at " << got[i] << ", not " << want[i];
    }
  }
  EXPECT_EQ(moved, 0);
}

}  // namespace
}  // namespace decode
