// The parts both test decks (deck_testutil.h, wear_testutil.h) are made
// of: a generator of hiss that every platform repeats to the bit, and the
// two-pole Butterworth filter of a deck's band limits. Double precision,
// apart from the signal path under test.
#ifndef DECODE_DECK_PARTS_TESTUTIL_H_
#define DECODE_DECK_PARTS_TESTUTIL_H_

#include <cmath>
#include <cstdint>

namespace decode::deck {

inline constexpr double kPi = 3.14159265358979323846;

// A small generator of its own, so that every platform makes the same noise.
class random {
 public:
  // The seed times splitmix64's multiplier, over 2^64 divided by the golden
  // ratio: nearby seeds start far apart.
  explicit random(std::uint32_t seed)
      : x_(0x9e3779b97f4a7c15u ^ (std::uint64_t{seed} * 0xbf58476d1ce4e5b9u)) {}
  std::uint64_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }
  // Uniform in (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
  // Standard normal (Box-Muller).
  double normal() {
    const double u = uniform();
    const double v = uniform();
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
  }

 private:
  std::uint64_t x_;
};

// A two-pole Butterworth filter, bilinear transform.
class biquad {
 public:
  static biquad low_pass(double hz, double rate) { return {hz, rate, false}; }
  static biquad high_pass(double hz, double rate) { return {hz, rate, true}; }
  double step(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  biquad(double hz, double rate, bool high) {
    const double w0 = 2 * kPi * hz / rate;
    const double alpha = std::sin(w0) / (2 * std::sqrt(0.5));
    const double c = std::cos(w0);
    const double a0 = 1 + alpha;
    b0_ = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
    b1_ = (high ? -(1 + c) : 1 - c) / a0;
    b2_ = b0_;
    a1_ = -2 * c / a0;
    a2_ = (1 - alpha) / a0;
  }
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

}  // namespace decode::deck

#endif  // DECODE_DECK_PARTS_TESTUTIL_H_
