// The working signal's units. The decoder works on samples of 24 bits
// whatever the sound file's width: full scale is 2^23 = 8388608 (the
// reader's 32-bit samples shifted down by 8), and levels are told in dBFS
// against it.
#ifndef AUDIO_FULL_SCALE_H_
#define AUDIO_FULL_SCALE_H_

#include <cmath>

namespace audio {

// Full scale of the working signal: 2^23.
inline constexpr double working_full_scale = 8388608.0;

// A magnitude in the working signal's units as dBFS; -inf for 0.
inline double to_dbfs(double magnitude) { return 20 * std::log10(magnitude / working_full_scale); }

}  // namespace audio

#endif  // AUDIO_FULL_SCALE_H_
