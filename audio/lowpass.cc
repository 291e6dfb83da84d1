#include "audio/lowpass.h"

#include <cmath>
#include <numbers>

namespace audio {

biquad_coefficients butterworth_lowpass(double corner_hz, double rate_hz) {
  const double w0 = 2 * std::numbers::pi * corner_hz / rate_hz;
  const double alpha = std::sin(w0) / std::numbers::sqrt2;  // sin(w0) / (2 Q)
  const double cosw = std::cos(w0);
  const double a0 = 1 + alpha;
  biquad_coefficients c;
  c.b0 = (1 - cosw) / 2 / a0;
  c.b1 = (1 - cosw) / a0;
  c.b2 = c.b0;
  c.a1 = -2 * cosw / a0;
  c.a2 = (1 - alpha) / a0;
  return c;
}

void lowpass::settle(double x) {
  // The steady state of the transposed form for a constant input x (gain 1).
  s2_ = c_.b2 * x - c_.a2 * x;
  s1_ = c_.b1 * x - c_.a1 * x + s2_;
}

}  // namespace audio
