// How much hiss a stretch of a recording holds, measured under its signal.
//
// In: the mono working signal, signed 32-bit samples at full scale 2^23
//     (DC and slow drift need not be removed: the measure ignores them).
// Out: the hiss's mean square against the signal's, a share.
//
// The hiss is what the best linear predictor of a sample from the two
// before it cannot foresee: a flat level, a slope, a high-pass's sag or
// overshoot (one or two poles) and a tone (a sine) are foreseen exactly
// between a square wave's steps, white hiss not at all. The predictor is
// the one whose median miss is least among those that pairs of
// neighbouring samples give, refitted by least squares to the samples it
// foresees, so a pulse signal without hiss measures none however it was
// filtered. White hiss measures within 2 dB; hiss band-limited well below
// half the rate is partly foreseen and measures up to about 5 dB low.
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

// The mean square of white hiss that changes from one sample to the next as
// much as `x` does: half the mean square of its steps (x[i] - x[i - 1]).
// White hiss measures its own mean square; hiss in a band well below half
// the rate, whose samples follow each other closely, measures far less.
// 0 for fewer than two samples.
double step_power(std::span<const std::int32_t> x);

}  // namespace decode

#endif  // DECODE_HISS_H_
