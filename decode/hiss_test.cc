// The hiss measure on signals whose hiss is known: white hiss at a known
// ratio under squares and sines, and filtered squares with none.
#include "decode/hiss.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace decode {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One second at 44100 Hz, full scale 2^23 at 1: pulses of 11 and 22
// samples (squares), or tones of 1200 and 2400 Hz changing every 37
// samples (sines), through a two-pole Butterworth high-pass at `cut` Hz
// (0: none), with white Gaussian hiss `snr_db` below the signal's power.
std::vector<std::int32_t> sound(bool sine, double cut, double snr_db) {
  std::mt19937 r(1);
  std::normal_distribution<double> gauss(0, 1);
  const double rate = 44100;
  const double w = 2 * kPi * (cut > 0 ? cut : 1) / rate;
  const double alpha = std::sin(w) / (2 * 0.7071);
  const double c = std::cos(w);
  const double b0 = (1 + c) / 2, b1 = -(1 + c), b2 = (1 + c) / 2;
  const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  const double power = sine ? 0.5 : 1;
  const double noise = std::sqrt(power * std::pow(10, -snr_db / 10));
  std::vector<std::int32_t> out;
  double level = 1, phase = 0;
  int left = 11;
  for (int i = 0; i < 44100; ++i) {
    if (--left == 0) {
      level = -level;
      left = r() % 2 != 0 ? 11 : 22;
    }
    double v = sine ? std::sin(phase) : level;
    phase += 2 * kPi * ((i / 37) % 2 != 0 ? 1200 : 2400) / rate;
    if (cut > 0) {
      const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
    v += noise * gauss(r);
    out.push_back(static_cast<std::int32_t>(std::lround(v * 0.25 * 8388608)));
  }
  return out;
}

double measured_db(const std::vector<std::int32_t>& x) {
  return -10 * std::log10(hiss_share(x, 441, 1));
}

TEST(HissShare, ReadsWhiteHissUnderSquaresAndSinesWithinTwoDecibels) {
  // Up to 40 dB under squares, 30 under tones (whose changes of
  // frequency the predictor misses a little: clean, they read 55 dB).
  for (const bool sine : {false, true}) {
    for (const double snr : {0.0, 10.0, 20.0, 30.0, 40.0}) {
      if (sine && snr > 30) continue;
      EXPECT_NEAR(measured_db(sound(sine, 0, snr)), snr, 2)
          << (sine ? "sines" : "squares") << " at " << snr << " dB";
    }
  }
}

TEST(HissShare, FindsNoneInCleanSquaresHighPassedOrNotAndInSines) {
  // Well below the 40 dB under which a recording counts as clean.
  for (const double cut : {0.0, 20.0, 500.0, 1500.0}) {
    EXPECT_GT(measured_db(sound(false, cut, 300)), 50) << "squares, high-pass " << cut << " Hz";
  }
  EXPECT_GT(measured_db(sound(true, 0, 300)), 50) << "sines";
}

TEST(HissShare, IsNothingWhereEverythingIsQuiet) {
  EXPECT_EQ(hiss_share(std::vector<std::int32_t>(44100, 5), 441, 1), 0);
  EXPECT_EQ(hiss_share(std::vector<std::int32_t>{}, 441, 1), 0);
}

TEST(StepPower, IsWhiteHissOwnPowerAndLittleOfASlowSignal) {
  EXPECT_EQ(step_power(std::vector<std::int32_t>{}), 0);
  EXPECT_EQ(step_power(std::vector<std::int32_t>{7}), 0);
  EXPECT_EQ(step_power(std::vector<std::int32_t>(100, 5)), 0);
  // Steps of 2 and -2: half their mean square.
  EXPECT_EQ(step_power(std::vector<std::int32_t>{0, 2, 0, 2}), 2);
  // White Gaussian hiss of mean square 10^6 (standard deviation 1000).
  std::mt19937 r(5);
  std::normal_distribution<double> gauss(0, 1000);
  std::vector<std::int32_t> hiss(44100);
  for (std::int32_t& v : hiss) v = static_cast<std::int32_t>(std::lround(gauss(r)));
  EXPECT_NEAR(step_power(hiss), 1e6, 3e4);
  // A 441 Hz sine of amplitude 1000 at 44100 Hz: mean square 5 * 10^5,
  // steps 2 sin(pi / 100) as large, so (1 - cos(2 pi / 100)) of it.
  std::vector<std::int32_t> tone(44100);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int32_t>(
        std::lround(1e6 * std::sin(2 * kPi * 441 * static_cast<double>(i) / 44100)));
  }
  EXPECT_NEAR(step_power(tone), 5e11 * (1 - std::cos(2 * kPi / 100)), 5e11 * 1e-4);
}

}  // namespace
}  // namespace decode
