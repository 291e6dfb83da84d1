// The tests' own instruments, checked before anything is judged by them: the
// worn cassette (wear_testutil.h) makes the ratio, level and channels it is
// asked for, and the plain comparator (comparator_testutil.h) reads clean
// squares and sines exactly.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "decode/comparator_testutil.h"
#include "decode/deck_testutil.h"
#include "decode/wear_testutil.h"

namespace decode {
namespace {

// Pulses of 5 to 24 samples at 44100 Hz, the first high.
std::vector<wear::pulse> some_pulses(int count) {
  std::vector<wear::pulse> p;
  for (int i = 0; i < count; ++i) p.push_back({(5 + (i * 7) % 20) / 44100.0, (i + 1) % 2});
  return p;
}

TEST(Wear, MakesTheRatioLevelAndChannelsAskedFor) {
  // The same pulses clean and with hiss (same seed): the hiss is the
  // difference, its mean square the signal's (where it plays) over the
  // ratio; the clean signal peaks at the level.
  const auto pulses = some_pulses(4000);
  for (const bool band : {false, true}) {
    wear::conditions c;
    c.level_dbfs = -20;
    c.channels = wear::layout::antiphase;
    const auto clean = wear::record(pulses, wear::shape::square, c);
    c.snr_db = 6;
    c.band_hiss = band;
    const auto worn = wear::record(pulses, wear::shape::square, c);
    ASSERT_EQ(clean.samples.size(), worn.samples.size());
    ASSERT_EQ(worn.channels, 2);
    const auto on = wear::playing(pulses, c);
    double peak = 0;
    double signal = 0;
    double hiss = 0;
    std::size_t counted = 0;
    const std::size_t frames = clean.samples.size() / 2;
    for (std::size_t n = 0; n < frames; ++n) {
      const double s = clean.samples[2 * n];
      EXPECT_EQ(clean.samples[2 * n + 1], -s);
      peak = std::max(peak, std::abs(s));
      const double h = worn.samples[2 * n] - s;
      hiss += h * h;
      if (on[n]) {
        signal += s * s;
        ++counted;
      }
    }
    EXPECT_NEAR(20 * std::log10(peak), -20, 0.01);
    const double ratio = 10 * std::log10(signal / static_cast<double>(counted) /
                                         (hiss / static_cast<double>(frames)));
    EXPECT_NEAR(ratio, 6, 0.01) << (band ? "band" : "white");
  }
}

TEST(Wear, ADropoutDipsTheSignalAndClicksClipAtFullScale) {
  // The same pulses (one block) without and with the fault: a 12 dB
  // dropout of 50 ms scales the signal by 10^(-12/20) at the block's
  // middle and leaves it alone beyond its 1 ms slopes; clicks of 1-10 ms
  // change only that many samples, reach full scale and no further.
  const auto pulses = some_pulses(4000);
  wear::conditions c;
  const auto clean = wear::record(pulses, wear::shape::square, c);
  const auto on = wear::playing(pulses, c);
  std::size_t first = 0;
  while (!on[first]) ++first;
  std::size_t last = on.size();
  while (!on[last - 1]) --last;
  const std::size_t middle = (first + last) / 2;
  c.dropout_db = 12;
  c.dropout_ms = 50;
  const auto dipped = wear::record(pulses, wear::shape::square, c);
  ASSERT_EQ(dipped.samples.size(), clean.samples.size());
  std::size_t changed = 0;
  for (std::size_t n = 0; n < clean.samples.size(); ++n) {
    if (dipped.samples[n] == clean.samples[n]) continue;
    ++changed;
    const double from_middle = std::abs(static_cast<double>(n) - static_cast<double>(middle));
    EXPECT_LT(from_middle, 0.026 * 44100 + 1) << n;
    if (from_middle < 0.024 * 44100) {
      EXPECT_NEAR(dipped.samples[n], clean.samples[n] * std::pow(10.0, -0.6), 1e-12) << n;
    }
  }
  EXPECT_GT(changed, 2000u);  // most samples of the dip change (the rest are 0)
  c.dropout_ms = 0;
  c.clicks = 5;
  const auto clicked = wear::record(pulses, wear::shape::square, c);
  changed = 0;
  std::size_t clipped = 0;
  for (std::size_t n = 0; n < clean.samples.size(); ++n) {
    if (clicked.samples[n] == clean.samples[n]) continue;
    ++changed;
    EXPECT_TRUE(on[n]) << n;
    EXPECT_LE(std::abs(clicked.samples[n]), 1.0) << n;
    if (std::abs(clicked.samples[n]) == 1.0) ++clipped;
  }
  EXPECT_GE(changed, 5u * 44);
  EXPECT_LE(changed, 5u * 441);
  EXPECT_GT(clipped, 5u);
}

TEST(Comparator, ReadsCleanSquaresExactlyAndSinesWithinATapeSample) {
  // Squares at the tape's rate come back sample for sample; half-sines at
  // 48000 Hz onto a 44100 Hz tape put every edge on the tape sample at or
  // after the true crossing, or the one before.
  const auto pulses = some_pulses(3000);
  wear::conditions c;
  c.head_hz = 0;
  c.ac_hz = 0;
  c.lead_seconds = 0;
  deck::tape t;
  t.rate = 44100;
  for (const auto& p : pulses) {
    t.levels.insert(t.levels.end(), static_cast<std::size_t>(std::lround(p.seconds * 44100)),
                    static_cast<std::uint8_t>(p.level));
  }
  comparator::settings s;
  const auto square = deck::to_int32(wear::record(pulses, wear::shape::square, c), 16);
  EXPECT_TRUE(comparator::decode(square, s) == t.levels);

  c.rate = 48000;
  s.sound_rate = 48000;
  const auto sine = deck::to_int32(wear::record(pulses, wear::shape::sine, c), 16);
  auto got = deck::edges_of(deck::tape{44100, comparator::decode(sine, s)});
  const auto want = deck::edges_of(t);
  // The sound ends on silence, at the midpoint: what it does there is not
  // a crossing of the signal.
  while (!got.at.empty() && got.at.back() > want.at.back() + 5) got.at.pop_back();
  ASSERT_EQ(got.at.size(), want.at.size());
  for (std::size_t i = 0; i < got.at.size(); ++i) {
    ASSERT_LE(std::abs(got.at[i] - want.at[i]), 1) << i;
  }
}

}  // namespace
}  // namespace decode
