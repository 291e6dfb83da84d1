#include "audio/lowpass.h"

#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

namespace audio {
namespace {

// The filter's gain at `hz`, from its transfer function on the unit circle.
double gain_at(const biquad_coefficients& c, double hz, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

TEST(ButterworthLowpass, PassesDcStopsNyquistAndIsThreeDbDownAtTheCorner) {
  const struct {
    double corner, rate;
  } cases[] = {{5000, 44100}, {100, 8000}, {20000, 48000}, {4000, 768000}};
  for (const auto& c : cases) {
    const biquad_coefficients k = butterworth_lowpass(c.corner, c.rate);
    EXPECT_NEAR(gain_at(k, 0, c.rate), 1.0, 1e-9) << c.corner << " Hz at " << c.rate;
    EXPECT_NEAR(gain_at(k, c.rate / 2, c.rate), 0.0, 1e-9) << c.corner << " Hz at " << c.rate;
    EXPECT_NEAR(gain_at(k, c.corner, c.rate), std::sqrt(0.5), 1e-9)
        << c.corner << " Hz at " << c.rate;
    // Twice the corner is at least 12 dB down (bilinear warping only adds).
    if (c.corner * 2 < c.rate / 2) {
      EXPECT_LT(gain_at(k, 2 * c.corner, c.rate), 0.25 * 1.0001) << c.corner << " Hz";
    }
  }
}

TEST(Lowpass, SettledOnASteadyInputStaysThere) {
  lowpass f(3000, 44100);
  f.settle(0.25);
  for (int i = 0; i < 100; ++i) EXPECT_NEAR(f(0.25), 0.25, 1e-12) << i;
}

}  // namespace
}  // namespace audio
