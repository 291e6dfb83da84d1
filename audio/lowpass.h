// A second-order (biquad) low-pass filter: Butterworth response (Q = 1/sqrt(2),
// -3 dB at the corner, -12 dB per octave above it) from the bilinear
// transform, as in R. Bristow-Johnson's "Audio EQ Cookbook". It runs in
// transposed direct form II on doubles, one sample at a time, with a state
// of two numbers.
#ifndef AUDIO_LOWPASS_H_
#define AUDIO_LOWPASS_H_

namespace audio {

// A low-pass filter for one channel.
class lowpass {
 public:
  // A filter with its corner at `corner_hz` for samples at `rate_hz`; the
  // corner must lie above 0 and below rate_hz / 2.
  lowpass(double corner_hz, double rate_hz);

  // Filters the next sample.
  double operator()(double x) {
    const double y = b0_ * x + s1_;
    s1_ = b1_ * x - a1_ * y + s2_;
    s2_ = b2_ * x - a2_ * y;
    return y;
  }

  // Starts from a steady input `x`, as if it had always been there.
  void settle(double x);

 private:
  double b0_, b1_, b2_, a1_, a2_;  // coefficients, a0 scaled to 1
  double s1_ = 0, s2_ = 0;         // the state
};

}  // namespace audio

#endif  // AUDIO_LOWPASS_H_
