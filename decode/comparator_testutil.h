// The plainest decoder, the floor the signal path is held to in the tests:
// the sign of the high-passed signal about its running mean.
//
// In:  frames of `channels` interleaved signed 32-bit samples, full scale
//      -2^31 .. 2^31 - 1 (as the signal path takes them).
// Out: the tape's levels, one per tape sample, 0 or 1: ceil(F * T / S) of
//      them for F frames (T, S the tape's and the sound's rates).
//
// The channel is the one with the most power after the high-pass. The
// high-pass is one pole (as the signal path's default, 20 Hz); the running
// mean is centred over `mean_seconds`; the level is 1 where the signal is
// above that mean. An edge lies where the signal minus its mean crosses 0,
// interpolated linearly between the two sound samples around it, and tape
// sample k takes the level at the instant k / T. All in double precision,
// written apart from the signal path.
#ifndef DECODE_COMPARATOR_TESTUTIL_H_
#define DECODE_COMPARATOR_TESTUTIL_H_

#include <cstdint>
#include <vector>

namespace decode::comparator {

// How the comparator is set.
struct settings {
  std::int64_t sound_rate = 44100;
  std::int64_t tape_rate = 44100;
  int channels = 1;
  double highpass_hz = 20;     // 0: off
  double mean_seconds = 0.02;  // the running mean's width; 0: no mean (the sign about 0)
};

// The tape's levels for `frames`.
std::vector<std::uint8_t> decode(const std::vector<std::int32_t>& frames, const settings& s);

}  // namespace decode::comparator

#endif  // DECODE_COMPARATOR_TESTUTIL_H_
