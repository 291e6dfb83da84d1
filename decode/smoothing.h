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

#include "decode/held_signal.h"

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

// The smoothing stage of the deciding half: smooths the signal held with
// the width in force at each sample, and, where the width follows the
// signal, measures it stretch by stretch before smoothing there.
class smoother {
 public:
  // `segment`: the pause gate's segment, `quiet`: the mean square below
  // which nothing is a block (for measuring the runs in blocks).
  smoother(std::int64_t sound_rate, std::int64_t segment, double quiet)
      : rate_(sound_rate), segment_(segment), quiet_(quiet) {}
  // The look-ahead's measure: `width` and `glitch` hold from sample 0; if
  // `follow`, the stretches from `stretch_next` on are measured, their
  // pulses after a moving average of `measuring`.
  void start(int width, std::int64_t glitch, bool follow, std::int64_t stretch_next, int measuring);
  // Smooths what can be smoothed of the signal held (all of it at the end)
  // into held->smo.
  void extend(held_signal* held, bool end);
  // The widths in force.
  const schedule& widths() const { return widths_; }
  // Forgets the widths no sample from n on needs.
  void forget_before(std::int64_t n) { widths_.forget_before(n); }
  // The width follows the signal.
  bool follows() const { return follow_; }

 private:
  // Measures the smoothing's width of the stretches held (all at the end).
  void measure_stretches(const held_signal& h, bool end);

  std::int64_t rate_;
  std::int64_t segment_;
  double quiet_;
  int width_ = 1;  // the look-ahead's
  // The smoothing's width from sample to sample: measured stretch by
  // stretch from stretch_next_, the pulses measured after a moving
  // average of measuring_.
  schedule widths_;
  bool follow_ = false;
  std::int64_t stretch_next_ = 0;
  int measuring_ = 1;
  std::vector<std::int64_t> carried_;  // the runs of the half second from carried_from_
  std::int64_t carried_from_ = -1;
  std::vector<std::int32_t> stretch_;  // a half second smoothed for measuring
  std::int64_t sum_ = 0;               // the moving sum at the last smoothed sample
  int sum_width_ = 0;                  // ... over this many samples
};

}  // namespace decode::smoothing

#endif  // DECODE_SMOOTHING_H_
