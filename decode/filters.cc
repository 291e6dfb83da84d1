/*
 * Turns corner frequencies into the fixed-point coefficients that filter_step and filter_block
 * use; a corner of 0 or below leaves that filter's coefficients at zero.
 */
#include "decode/filters.h"

#include <algorithm>
#include <cmath>

#include "audio/lowpass.h"

namespace decode {

filter_coefs make_filter_coefs(double highpass_hz, double lowpass_hz, double rate_hz) {
  filter_coefs c;
  if (highpass_hz > 0) {
    // For example, 20 Hz at 44100 Hz gives a ≈ 0.00285, so hp = 187.
    const double a = 1 - std::exp(-2 * 3.14159265358979323846 * highpass_hz / rate_hz);
    c.hp = std::clamp<std::int64_t>(std::llround(a * 65536), 1, 65536);
    // Sixteen single steps leave (1 - a)^16 of the difference, so one group moves the estimate by
    // the rest.
    c.hp16 = std::clamp<std::int64_t>(std::llround((1 - std::pow(1 - a, 16)) * 65536), 1, 65536);
  }
  if (lowpass_hz > 0) {
    // The corner is capped just below half the rate.
    const audio::biquad_coefficients b =
        audio::butterworth_lowpass(std::min(lowpass_hz, rate_hz * 0.49), rate_hz);
    constexpr double kScale = 268435456.0;
    c.b0 = std::llround(b.b0 * kScale);
    c.b1 = std::llround(b.b1 * kScale);
    c.b2 = std::llround(b.b2 * kScale);
    c.a1 = std::llround(b.a1 * kScale);
    c.a2 = std::llround(b.a2 * kScale);
  }
  return c;
}

}  // namespace decode
