// The trigger: a Schmitt trigger around a tracked midpoint, on the samples
// the pause gate lets through.
//
// In:  the signal the trigger sees (filtered, smoothed under hiss), signed
//      32-bit samples at full scale 2^23, absolute sample indices.
// Out: the sample where the level changes (fires), with the signal there
//      sign-adjusted to the level left (larger = further into it), and the
//      threshold it fell below.
//
// The signal must pass the midpoint by the hysteresis (a share of the
// tracked level) or by the trigger's floor, whichever is more, before the
// level changes (the floor: the noise floor, or less where the hiss moves
// slowly, as hiss in the signal's band does: twice the RMS of white hiss
// that steps as far from sample to sample, hiss.h); the first change after
// a pause must pass it by 90% of the level the pulses keep (their mean:
// steps that overshoot peak beyond it), or by three times the noise floor
// if that is less; a run that begins far from the midpoint may also end by
// falling far enough from its peak. The midpoint and the level follow the
// peaks of the last pulses: each run that ends moves the tracked levels of
// its side.
#ifndef DECODE_TRIGGER_H_
#define DECODE_TRIGGER_H_

#include <algorithm>
#include <cstdint>

#include "decode/held_signal.h"
#include "decode/window_stats.h"

namespace decode {

// The trigger's state: the level held and the levels tracked, shared for
// reading with the stages around it (the gate, the edge timing).
struct trigger {
  // `hysteresis`: the share of the tracked level the signal must pass the
  // midpoint by, 0 .. 1.
  explicit trigger(double hysteresis);

  // Sets the thresholds for the level now held.
  void set_threshold();
  // The swing past the midpoint that changes the level, for a tracked
  // half-swing `span`: the hysteresis's share of it, or the noise floor.
  std::int64_t swing_for(std::int64_t span) const {
    return std::max<std::int64_t>((span * hysteresis_q) >> 16, floor);
  }
  // The threshold a sample must fall below to fire.
  std::int32_t level() const { return std::max(fire, peak - reach); }
  // The gate opens at sample n, whose value (the signal seen) is `v`: the
  // run begins there, as the first after a pause.
  void open_at(std::int64_t n, std::int32_t v);
  // A change fired at sample n (signal t, sign-adjusted) was hiss that
  // crossed and came back to the run that the change before it ended,
  // which began at `start` and summed `sum`: the level turns back, nothing
  // tracked, and that run goes on from where it began, its sum with the
  // samples since (summed toward the other level, so subtracted).
  void undo(std::int32_t t, std::int64_t start, std::int64_t sum);
  // A change fired at sample n (signal t, sign-adjusted): the run it ends
  // moves the tracked level of its side (by its mean where `by_mean`, as
  // under hiss), and the other level is held from n + 1.
  void turn(std::int64_t n, std::int32_t t, bool by_mean);
  // Runs over y[0 .. to - from), samples [from, to), all with the gate
  // open; calls fired(n, t, level) where the level changes, with run_sum
  // the run's sum with t (after it the next run's: the state is read
  // again) and, if kObserved, seen(n) after each sample.
  template <bool kObserved, class Fired, class Seen>
  void scan(const std::int32_t* y, std::int64_t from, std::int64_t to, Fired&& fired, Seen&& seen);

  // The level held (mask 0: high, -1: low), the current run's peak and
  // the firing threshold, both sign-adjusted to the level held (larger =
  // further into it).
  std::int32_t mask = -1;
  std::int32_t peak = 0;
  std::int32_t fire = 0;
  std::int32_t reach = 0;           // a run's swing from its peak to the firing point
  std::int64_t run_sum = 0;         // of the current run's samples, sign-adjusted
  std::int64_t run_start = 0;       // where the current run began
  std::int64_t last_run = 0;        // the length of the run the last change ended
  bool entry = true;                // no change yet since the gate opened
  std::int32_t amplitude = 0;       // half the tracked swing
  std::int32_t peak_high = 0;       // tracked peak of high runs
  std::int32_t peak_low = 0;        // tracked trough of low runs
  std::int32_t peak_amplitude = 0;  // half the swing between them
  std::int32_t high = 0;            // tracked level of high runs (peak, or under hiss mean)
  std::int32_t low = 0;             // tracked trough of low runs
  std::int32_t plateau_high = 0;    // tracked mean of high runs, the level they keep
  std::int32_t plateau_low = 0;     // tracked mean of low runs
  std::int64_t hysteresis_q;        // share of the level, in 1/65536
  std::int32_t floor = 1;           // the noise floor's swing
  std::int32_t swing_floor = 1;     // ... the least swing that turns a level in a block
  std::int32_t mid = 0;             // the midpoint, for the observer
  std::int32_t swing = 0;           // the swing past it that changes the level, likewise
};

// At the start of segment k with the gate open: where no change fired for
// two segments in a block though the signal swings, measures the levels
// of *tr again from the last segment (see level_recovery.cc).
void recover_levels(trigger* tr, const held_signal& signal, const segment_marks& marks,
                    std::int64_t k);

template <bool kObserved, class Fired, class Seen>
void trigger::scan(const std::int32_t* y, std::int64_t from, std::int64_t to, Fired&& fired,
                   Seen&& seen) {
  // No member is reloaded a sample, and only a change (rare) leaves the
  // loop's registers.
  std::int32_t m = mask;
  std::int32_t p = peak;
  std::int32_t f = fire;
  std::int32_t r = reach;
  std::int64_t sum = run_sum;
  for (std::int64_t n = from; n < to; ++n) {
    const std::int32_t t = toward(y[n - from], m);
    p = std::max(p, t);
    sum += t;
    const std::int32_t threshold = std::max(f, p - r);
    if (t < threshold) [[unlikely]] {
      peak = p;
      run_sum = sum;
      fired(n, t, threshold);
      sum = run_sum;
      m = mask;
      p = peak;
      f = fire;
      r = reach;
    }
    if constexpr (kObserved) {
      peak = p;
      seen(n);
    }
  }
  mask = m;
  peak = p;
  run_sum = sum;
}

}  // namespace decode

#endif  // DECODE_TRIGGER_H_
