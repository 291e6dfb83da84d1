// A second-order (biquad) low-pass filter: Butterworth response (Q = 1/sqrt(2),
// -3 dB at the corner, -12 dB per octave above it) from the bilinear
// transform, as in R. Bristow-Johnson's "Audio EQ Cookbook". It runs in
// transposed direct form II on doubles, one sample at a time, with a state
// of two numbers.
#ifndef AUDIO_LOWPASS_H_
#define AUDIO_LOWPASS_H_

namespace audio {

// The coefficients of a second-order filter, a0 scaled to 1:
//   y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct biquad_coefficients {
  double b0, b1, b2, a1, a2;
};

// The Butterworth low-pass with its corner at `corner_hz` for samples at
// `rate_hz`; the corner must lie above 0 and below rate_hz / 2.
biquad_coefficients butterworth_lowpass(double corner_hz, double rate_hz);

// A low-pass filter for one channel.
class lowpass {
 public:
  // A filter with its corner at `corner_hz` for samples at `rate_hz`; the
  // corner must lie above 0 and below rate_hz / 2.
  lowpass(double corner_hz, double rate_hz) : c_(butterworth_lowpass(corner_hz, rate_hz)) {}

  // Filters the next sample.
  double operator()(double x) {
    const double y = c_.b0 * x + s1_;
    s1_ = c_.b1 * x - c_.a1 * y + s2_;
    s2_ = c_.b2 * x - c_.a2 * y;
    return y;
  }

  // Starts from a steady input `x`, as if it had always been there.
  void settle(double x);

 private:
  biquad_coefficients c_;
  double s1_ = 0, s2_ = 0;  // the state
};

}  // namespace audio

#endif  // AUDIO_LOWPASS_H_
