// How much hiss a stretch of a recording holds, measured under its signal.
//
// In: the mono working signal, signed 32-bit samples at full scale 2^23
//     (DC and slow drift need not be removed: the measure ignores them).
// Out: the hiss's mean square against the signal's, a share.
//
// The hiss is measured by second differences (x[i] - 2x[i+1] + x[i+2]):
// white hiss of variance v gives them variance 6 v (hiss band-limited to
// a fifth of the rate about a sixth of that), while a flat level, a slow
// slope or a sag gives about 0 and a tone of frequency f passes
// (2 sin(pi f / rate))^2 of itself. The median of their magnitudes
// ignores the few that fall on a square wave's steps, so a pulse signal
// without hiss measures none however it was filtered.
#ifndef DECODE_HISS_H_
#define DECODE_HISS_H_

#include <cstdint>
#include <span>

namespace decode {

// The hiss's share of the signal's power in the louder half of the
// segments of `segment` samples of `x` whose variance is at least `quiet`
// (in squared units of x): the median of the segments' shares. 0 if there
// is no such segment.
double hiss_share(std::span<const std::int32_t> x, std::int64_t segment, double quiet);

}  // namespace decode

#endif  // DECODE_HISS_H_
