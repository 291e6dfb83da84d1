#include "audio/lowpass.h"

#include <cmath>
#include <numbers>

namespace audio {

lowpass::lowpass(double corner_hz, double rate_hz) {
  const double w0 = 2 * std::numbers::pi * corner_hz / rate_hz;
  const double alpha = std::sin(w0) / std::numbers::sqrt2;  // sin(w0) / (2 Q)
  const double cosw = std::cos(w0);
  const double a0 = 1 + alpha;
  b0_ = (1 - cosw) / 2 / a0;
  b1_ = (1 - cosw) / a0;
  b2_ = b0_;
  a1_ = -2 * cosw / a0;
  a2_ = (1 - alpha) / a0;
}

void lowpass::settle(double x) {
  // The steady state of the transposed form for a constant input x (gain 1).
  s2_ = b2_ * x - a2_ * x;
  s1_ = b1_ * x - a1_ * x + s2_;
}

}  // namespace audio
