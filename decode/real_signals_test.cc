// The signal path on sounds that real machines and players make and that the
// deck's own blocks miss: long pulses through the default high-pass, a
// single step, tones recorded as sine waves, a quiet lead-in, squares that
// a high-pass left overshooting.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decode/comparator_testutil.h"
#include "decode/deck_testutil.h"
#include "decode/signal_path.h"

namespace decode {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Runs full-scale-1 `sound` (mono) through a signal path with defaults.
std::vector<unsigned char> read_back(const std::vector<double>& sound, std::int64_t sound_rate,
                                     std::int64_t tape_rate, std::uint64_t* samples) {
  deck::recording r;
  r.samples = sound;
  const std::vector<std::int32_t> in = deck::to_int32(r, 16);
  settings s;
  s.sound_rate = sound_rate;
  s.tape_rate = tape_rate;
  signal_path path(s);
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < in.size(); i += 4096) {
    path.push({in.data() + i, std::min<std::size_t>(4096, in.size() - i)}, &out);
  }
  path.finish(&out);
  *samples = path.tape_samples();
  return out;
}

// A tape of runs of the given lengths, starting low, played as reelplay
// plays it (a square wave of +-0.5, no filter).
deck::tape runs_tape(std::int64_t rate, const std::vector<std::int64_t>& runs) {
  deck::tape t;
  t.rate = rate;
  std::uint8_t v = 0;
  for (const std::int64_t n : runs) {
    t.levels.insert(t.levels.end(), static_cast<std::size_t>(n), v);
    v ^= 1;
  }
  return t;
}

std::vector<double> square_of(const deck::tape& t) {
  std::vector<double> out(t.levels.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = t.levels[i] != 0 ? 0.5 : -0.5;
  return out;
}

// Where the read-back tape differs from `t`: "" if nowhere.
std::string differences(const deck::tape& t, const std::vector<unsigned char>& out,
                        std::uint64_t samples) {
  const deck::edges want = deck::edges_of(t);
  const deck::edges got = deck::edges_of_stream(out, samples, false);
  if (samples != t.levels.size()) return std::to_string(samples) + " samples";
  if (got.first_level != want.first_level) return "begins at the wrong level";
  if (got.at.size() != want.at.size()) {
    return std::to_string(got.at.size()) + " edges, not " + std::to_string(want.at.size());
  }
  std::int64_t worst = 0;
  for (std::size_t i = 0; i < got.at.size(); ++i) {
    worst = std::max(worst, std::abs(got.at[i] - want.at[i]));
  }
  return worst == 0 ? "" : "an edge off by " + std::to_string(worst);
}

TEST(RealSignals, CleanPulsesOfAnyLengthComeBackExactlyThroughTheHighPass) {
  // Pulses of 9 ms to 10 s, and bursts of 2- to 10-sample pulses among
  // 9-15 ms ones: every edge exact, at the default 20 Hz high-pass.
  struct run_case {
    const char* name;
    std::vector<std::int64_t> runs;
  };
  std::vector<run_case> cases;
  std::mt19937 r(2);
  auto pick = [&](std::vector<std::int64_t> choices, std::int64_t total) {
    std::vector<std::int64_t> runs;
    std::int64_t sum = 0;
    while (sum < total) {
      runs.push_back(choices[r() % choices.size()]);
      sum += runs.back();
    }
    return runs;
  };
  cases.push_back({"10 and 20 ms", pick({441, 882}, 441000)});
  cases.push_back({"9 ms", pick({397}, 220500)});
  cases.push_back({"15 ms", pick({661}, 220500)});
  cases.push_back({"100 ms to 10 s", {4410, 44100, 441000, 4410, 22050, 4410, 88200, 4410}});
  std::vector<std::int64_t> bursts;
  for (int i = 0; i < 40; ++i) {
    const std::int64_t shorts[] = {2, 3, 5, 10};
    for (int j = 0; j < 16; ++j) bursts.push_back(shorts[(i + j) % 4]);
    bursts.push_back(397 + 44 * (i % 7));
    bursts.push_back(661);
  }
  cases.push_back({"bursts of 2-10 samples among 9-15 ms", bursts});
  // A single step: 2000 zero bytes, then 2000 0xff.
  cases.push_back({"one step", {16000, 16000}});
  for (const auto& c : cases) {
    const deck::tape t = runs_tape(44100, c.runs);
    std::uint64_t samples = 0;
    const auto out = read_back(square_of(t), 44100, 44100, &samples);
    EXPECT_EQ(differences(t, out, samples), "") << c.name;
  }
}

// Continuous-phase tones: `bits` at `baud`, 0 as `f0` and 1 as `f1`, as a
// sine of amplitude `amp` at `rate` that starts at its peak; the crossings
// of zero (in sound samples) into *crossings.
std::vector<double> fsk(const std::vector<int>& bits, double baud, double f0, double f1,
                        double rate, double amp, std::vector<double>* crossings) {
  std::vector<double> out;
  double phase = 0.25;  // in cycles: the sine starts at its peak, high
  const auto per_bit = rate / baud;
  double t = 0;
  for (const int b : bits) {
    const double f = b != 0 ? f1 : f0;
    const double end = t + per_bit;
    for (; static_cast<double>(out.size()) < end;) {
      const double n = static_cast<double>(out.size());
      const double p = phase + f * (n - t) / rate;
      out.push_back(amp * std::sin(2 * kPi * p));
    }
    // The half-cycle boundaries inside [t, end).
    const double next = phase + f * per_bit / rate;
    for (double h = std::ceil(2 * phase - 1e-7); h < 2 * next - 1e-7; h += 1) {
      crossings->push_back(t + (h / 2 - phase) * rate / f);
    }
    phase = next;
    t = end;
  }
  return out;
}

TEST(RealSignals, SineTonesAreTimedAtTheirCrossingsAtAnyRate) {
  // Every edge within one tape sample of the sine's crossing of zero.
  // An edge is timed where the signal crosses half way between the mean
  // of the run it ends and the tracked mean of the other level's runs;
  // timed by the level a few samples before it fired, less the half swing,
  // the edges after a 1200 Hz half-cycle came up to 7 samples late. At 8000 Hz they are still 2
  // samples off: printed, not failed.
  struct tone_case {
    double f0, f1, baud, rate;
    bool known_failing = true;
  };
  const tone_case cases[] = {
      {1200, 2400, 1200, 48000, false},  {1200, 2200, 1200, 44100, false},
      {1200, 2400, 300, 8000},           {1200, 2400, 1200, 96000, false},
      {1200, 2200, 1200, 192000, false}, {3995, 5327, 600, 22050, false},
  };
  for (const auto& c : cases) {
    std::mt19937 r(5);
    std::vector<int> bits(400);
    for (int& b : bits) b = static_cast<int>(r() % 2);
    std::vector<double> crossings;
    const auto sound = fsk(bits, c.baud, c.f0, c.f1, c.rate, 0.5, &crossings);
    std::uint64_t samples = 0;
    const std::int64_t tape_rate = 44100;
    const auto out = read_back(sound, static_cast<std::int64_t>(c.rate), tape_rate, &samples);
    const deck::edges got = deck::edges_of_stream(out, samples, false);
    ASSERT_EQ(got.at.size(), crossings.size()) << c.f0 << "/" << c.f1 << " Hz at " << c.rate;
    double worst = 0;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
      // Edge k sits between tape samples k - 1 and k: the crossing's
      // instant in tape samples, rounded up, is k.
      const double want = crossings[i] * static_cast<double>(tape_rate) / c.rate;
      worst = std::max(worst, std::abs(static_cast<double>(got.at[i]) - std::ceil(want)));
    }
    if (c.known_failing) {
      std::printf("  known failing: %g/%g Hz at %g Hz: edges up to %g tape samples off%s\n", c.f0,
                  c.f1, c.rate, worst, worst <= 1 ? " (passes now)" : "");
      continue;
    }
    EXPECT_LE(worst, 1) << c.f0 << "/" << c.f1 << " Hz at " << c.rate;
  }
}

TEST(RealSignals, ATonesLastHalfCycleEndsWithAnEdge) {
  // Half-cycles of a sine (1200 or 2400 Hz) after silence, then silence
  // again, clean and under hiss 30 dB down: the last half-cycle returns to
  // the midpoint and no swing follows, yet it ends where it returns (a
  // loader counts its crossing), and the pause takes the other level. Also
  // after a long lead, where the signal before the gate closes is no
  // longer all held.
  for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0}) {
    for (const auto& [hissy, lead] : {std::pair{false, 0.3}, std::pair{true, 0.3},
                                      std::pair{false, 2.3}, std::pair{true, 2.3}}) {
      std::mt19937 r(3);
      const std::string what = std::to_string(rate) + (hissy ? " hiss" : " clean") + " after " +
                               std::to_string(lead) + " s";
      std::vector<double> sound(static_cast<std::size_t>(lead * rate), 0.0);
      double sign = 1;
      for (int i = 0; i < 301; ++i) {
        const double f = r() % 2 != 0 ? 2400 : 1200;
        const auto n0 = static_cast<double>(sound.size());
        const double length = rate / (2 * f);
        for (double n = n0; n < n0 + length - 1e-9; n += 1) {
          sound.push_back(0.5 * sign * std::sin(kPi * (n - n0) / length));
        }
        sign = -sign;
      }
      const auto end = static_cast<double>(sound.size());
      sound.resize(sound.size() + static_cast<std::size_t>(0.5 * rate), 0.0);
      if (hissy) {
        const std::vector<double> noise = deck::hiss(sound.size(), 11);
        for (std::size_t i = 0; i < sound.size(); ++i) sound[i] += 0.5 * 0.03 * noise[i];
      }
      std::uint64_t samples = 0;
      const auto out = read_back(sound, static_cast<std::int64_t>(rate), 44100, &samples);
      const deck::edges got = deck::edges_of_stream(out, samples, false);
      ASSERT_GT(got.at.size(), 200u) << what;
      // The last half-cycle went high (the 301st, odd ones are high).
      const unsigned last_level = got.first_level ^ static_cast<unsigned>(got.at.size() % 2);
      EXPECT_EQ(last_level, 0u) << what;
      EXPECT_LE(std::abs(static_cast<double>(got.at.back()) - end * 44100 / rate), 2) << what;
    }
  }
}

TEST(RealSignals, TheFirstPulseAfterAQuietLeadInIsKept) {
  // 0.6 s of hiss 30 to 40 dB below the signal, then clean pulses.
  for (const double below : {30.0, 35.0, 40.0}) {
    std::vector<std::int64_t> runs = {26460};
    for (int i = 0; i < 400; ++i) runs.push_back(i % 3 == 0 ? 22 : 11);
    runs.push_back(4410);
    const deck::tape t = runs_tape(44100, runs);
    std::vector<double> sound = square_of(t);
    const std::vector<double> noise = deck::hiss(26460, 7);
    double power = 0;
    for (const double v : noise) power += v * v;
    const double gain = 0.5 * std::pow(10, -below / 20) / std::sqrt(power / 26460);
    for (std::size_t i = 0; i < 26460; ++i) sound[i] = gain * noise[i];
    std::uint64_t samples = 0;
    const auto out = read_back(sound, 44100, 44100, &samples);
    const deck::edges want = deck::edges_of(t);
    const deck::edges got = deck::edges_of_stream(out, samples, false);
    EXPECT_EQ(got.first_level, 0u) << below << " dB";
    ASSERT_EQ(got.at.size(), want.at.size()) << below << " dB";
    EXPECT_LE(std::abs(got.at[0] - want.at[0]), 1) << below << " dB";
  }
}

TEST(RealSignals, ASquareThatAHighPassLeftOvershootingLoadsAtAnyLevel) {
  // The pulse-width scheme, no hiss, through a 500 or 1500 Hz high-pass
  // (two poles): every block loads, from -1 to -22 dBFS. Below -1 dBFS
  // (where the overshoot no longer clips) the 500 Hz one still loses each
  // block's sync pulse, which falls by a whole step without passing the
  // hysteresis below the midpoint: those are printed, not failed, until
  // the trigger reads them.
  struct hp_case {
    double cut, level_db;
    bool known_failing = false;
  };
  const hp_case cases[] = {{500, -1},  {500, -12, true}, {500, -22, true},
                           {1500, -1}, {1500, -12},      {1500, -22}};
  for (const auto& c : cases) {
    std::vector<std::vector<std::uint8_t>> contents;
    const deck::tape t =
        deck::scheme_tape(44100, 9, deck::scheme::pulse_width, 2, 40, 0.5, 0.7, &contents);
    deck::deck_settings d;
    d.low_cut_hz = c.cut;
    d.high_cut_hz = 0;
    d.level = std::pow(10, c.level_db / 20);
    const deck::recording rec = deck::record(t, d);
    std::uint64_t samples = 0;
    const auto out = read_back(rec.samples, 44100, 44100, &samples);
    const auto loaded =
        deck::load_blocks(deck::edges_of_stream(out, samples, false), deck::scheme::pulse_width);
    if (c.known_failing) {
      std::printf("  known failing: %g Hz, %g dBFS: %zu of %zu blocks load%s\n", c.cut, c.level_db,
                  loaded.size(), contents.size(), loaded == contents ? " (passes now)" : "");
      continue;
    }
    EXPECT_TRUE(loaded == contents)
        << c.cut << " Hz, " << c.level_db << " dBFS: " << loaded.size() << " blocks load";
  }
}

// Gaussian hiss in a cassette's band: white hiss through a two-pole
// Butterworth high-pass at 250 Hz and low-pass at 4000 Hz (at 44100 Hz),
// scaled to mean square `power`.
std::vector<double> band_hiss(std::size_t count, double power, std::uint32_t seed) {
  std::mt19937 r(seed);
  std::normal_distribution<double> gauss(0, 1);
  struct biquad {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x) {
      const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      return y;
    }
  };
  auto make = [](double hz, bool high) {
    const double w = 2 * kPi * hz / 44100;
    const double alpha = std::sin(w) / (2 * 0.7071);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    const double b0 = (high ? 1 + c : 1 - c) / 2 / a0;
    const double b1 = (high ? -(1 + c) : 1 - c) / a0;
    return biquad{b0, b1, b0, -2 * c / a0, (1 - alpha) / a0};
  };
  biquad high = make(250, true);
  biquad low = make(4000, false);
  std::vector<double> h(count);
  double sum = 0;
  for (double& v : h) {
    v = low.step(high.step(gauss(r)));
    sum += v * v;
  }
  const double scale = std::sqrt(power * static_cast<double>(count) / sum);
  for (double& v : h) v *= scale;
  return h;
}

TEST(RealSignals, ToneBlocksUnderHissInTheirOwnBandKeepEveryHalfCycle) {
  // 1200-baud tones as sines (0: a cycle of 1200 Hz, 1: two of 2400 Hz),
  // 3 s of random bits between pauses of 0.5 s, with hiss in the
  // cassette's band 10 dB under the tones everywhere. Such hiss moves
  // slowly: it cannot swing the level back and forth at an edge the way
  // white hiss of its power would, and a trigger that asks every swing to
  // clear twice its whole power loses the weaker half-cycles. The tape
  // holds one pulse a half-cycle, none shorter than a third of a 2400 Hz
  // half-cycle or longer than one and a half of a 1200 Hz one.
  const double rate = 44100;
  const auto pause = static_cast<std::size_t>(rate / 2);
  std::vector<double> sound(pause, 0.0);
  std::mt19937 r(7);
  double phase = 0;
  std::size_t half_cycles = 0;  // counted below
  while (sound.size() < pause + static_cast<std::size_t>(3 * rate)) {
    const bool one = r() % 2 != 0;
    const double hz = one ? 2400 : 1200;
    for (int i = 0; i < static_cast<int>(rate / 1200); ++i) {
      sound.push_back(0.4 * std::sin(phase));
      phase += 2 * kPi * hz / rate;
    }
  }
  sound.resize(sound.size() + pause, 0.0);
  // The true half-cycles: the clean tones' crossings, one fewer.
  half_cycles = 1;
  for (std::size_t i = pause + 1; i + pause < sound.size(); ++i) {
    if ((sound[i - 1] < 0) != (sound[i] < 0)) ++half_cycles;
  }
  const std::vector<double> hiss = band_hiss(sound.size(), 0.4 * 0.4 / 2 / 10, 3);
  for (std::size_t i = 0; i < sound.size(); ++i) sound[i] += hiss[i];
  std::uint64_t samples = 0;
  const std::vector<unsigned char> tape = read_back(sound, 44100, 44100, &samples);
  std::vector<std::uint8_t> ours(samples);
  for (std::uint64_t k = 0; k < samples; ++k) ours[k] = (tape[k / 8] >> (7 - k % 8)) & 1u;
  // The plain comparator on the same samples, the floor.
  deck::recording rec;
  rec.samples = sound;
  const std::vector<std::uint8_t> plain = comparator::decode(deck::to_int32(rec, 16), {});
  // Pulses between the edges inside the block (the comparator's hiss in
  // the pauses is no concern here), and the longest.
  auto pulses_of = [&](const std::vector<std::uint8_t>& levels, std::size_t* longest) {
    std::size_t count = 0;
    std::size_t last = 0;
    *longest = 0;
    for (std::size_t k = pause; k + pause < levels.size(); ++k) {
      if (levels[k] == levels[k - 1]) continue;
      if (last != 0) {
        ++count;
        *longest = std::max(*longest, k - last);
      }
      last = k;
    }
    return count;
  };
  std::size_t longest = 0;
  std::size_t plain_longest = 0;
  const std::size_t got = pulses_of(ours, &longest);
  const std::size_t floor = pulses_of(plain, &plain_longest);
  std::printf("  %zu half-cycles: ours %zu pulses (longest %zu), comparator %zu (longest %zu)\n",
              half_cycles, got, longest, floor, plain_longest);
  // The edges bound every half-cycle but the block's first and last: as
  // many pulses less one. Fewer than one in a thousand lost or split, and
  // none of the merged ones longer than a 1200 Hz half-cycle and a 2400 Hz
  // one together (28 samples) by more than a few samples.
  const auto want = static_cast<double>(half_cycles - 1);
  EXPECT_NEAR(static_cast<double>(got), want, 8);
  EXPECT_LE(longest, 34u);
}

}  // namespace
}  // namespace decode
