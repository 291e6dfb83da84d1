// The smoothing's width: how wide a centred moving average the signal
// under hiss takes without its shortest pulses suffering.
//
// In:  the lengths, in sound samples, of the runs between a block's
//      crossings of half its RMS either side of the midpoint (what the
//      signal path measures on a stretch of the filtered signal).
// Out: the shortest pulse length to keep, and the moving average's width
//      for it (odd, 0.7 times that length).
//
// The shortest pulse is the shorter of the runs' 10% point and the mode of
// the shortest cluster of run lengths with a real population (at least one
// run in a hundred, and at least 16): a long pilot or leader of long
// pulses that fills a stretch no longer hides the few short pulses of the
// bits that follow it, and the odd short runs that hiss makes form no
// cluster of their own.
#ifndef DECODE_SMOOTHING_H_
#define DECODE_SMOOTHING_H_

#include <cstdint>
#include <vector>

namespace decode::smoothing {

// Runs counted at least for a measure (fewer say nothing).
inline constexpr std::size_t kFewestRuns = 20;

// The mode of the shortest cluster of `runs` with a real population, 0 if
// there is none.
std::int64_t shortest_cluster(const std::vector<std::int64_t>& runs);

// The shortest pulse length `runs` show (see above), 0 if fewer than
// kFewestRuns.
std::int64_t shortest_pulse(std::vector<std::int64_t> runs);

// The moving average's width for pulses `shortest` long: the largest odd
// number at most 0.7 times it, at least 1.
int width_for(std::int64_t shortest);

}  // namespace decode::smoothing

#endif  // DECODE_SMOOTHING_H_
