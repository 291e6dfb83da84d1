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
//
// The width follows the signal: the look-ahead's measure holds for the
// look-ahead, then each stretch of a second (at most 2^18 samples) takes
// its own, measured over it and the half second after it (so that a block
// starting near its end counts), or keeps the last one if it holds too few
// runs (a pause). The schedule of widths is a function of the sound
// samples alone, whatever pieces they come in.
#ifndef DECODE_SMOOTHING_H_
#define DECODE_SMOOTHING_H_

#include <cstdint>
#include <deque>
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

// The widths in force from sample to sample: entries set in increasing
// order of their first sample, each holding until the next.
class schedule {
 public:
  // From sample `from` on (after every entry set so far): the moving
  // average's `width` and the `glitch` (a pulse this short or shorter is
  // hiss).
  void set(std::int64_t from, int width, std::int64_t glitch);
  // In force at sample n (the first entry's before it; 1 and 0 if none).
  int width_at(std::int64_t n) const { return entry_at(n).width; }
  std::int64_t glitch_at(std::int64_t n) const { return entry_at(n).glitch; }
  // The first sample after n where the width may change (INT64_MAX if none).
  std::int64_t next_change(std::int64_t n) const;
  // Forgets the entries that no sample from n on needs.
  void forget_before(std::int64_t n);
  // The narrowest and widest width set so far.
  int least() const { return least_; }
  int most() const { return most_; }

 private:
  struct entry {
    std::int64_t from;
    int width;
    std::int64_t glitch;
  };
  const entry& entry_at(std::int64_t n) const;
  std::deque<entry> entries_;
  int least_ = 0;
  int most_ = 0;
};

}  // namespace decode::smoothing

#endif  // DECODE_SMOOTHING_H_
