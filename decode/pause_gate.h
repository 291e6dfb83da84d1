// The pause gate: which samples of the signal held belong to a block, and
// so reach the trigger, and which lie in a pause, where the tape holds its
// level.
//
// In:  the signal the trigger sees (held_signal.h) and the marks of its
//      10 ms segments (window_stats.h: a window of five of them is a block
//      when its amplitudes form two clusters, or when it is loud).
// Out: per sample, open or closed: runs of one state handed to the path.
//
// The signal is cut in 10 ms segments; a window of five of them (50 ms)
// whose amplitudes form two clusters (bimodality coefficient of at least
// 0.5; Gaussian hiss has 1/3, a two-level signal 1) and whose RMS is above
// -66 dBFS is part of a block (any window above that level, whatever its
// shape, in a recording without hiss); if the look-ahead has no such
// window, so is one whose RMS is four times the hiss measured there.
// A sample is open when a block lies within 30 ms and the signal's mean
// square over 3 ms around it is at least half the block's, and after that
// up to the block's last swing past the trigger's thresholds within the
// 3 ms (its last half-cycles may be weaker than its average). Where the
// gate closes after a tone, whose last half-cycle returns to the midpoint
// and stays there, the edge at that return is found here.
#ifndef DECODE_PAUSE_GATE_H_
#define DECODE_PAUSE_GATE_H_

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/held_signal.h"
#include "decode/trigger.h"
#include "decode/window_stats.h"

namespace decode {

class pause_gate {
 public:
  // `reach`: half the width of the energy window, in samples.
  pause_gate(const held_signal& held, const segment_marks& marks, std::int64_t reach)
      : held_(held), marks_(marks), segment_(marks.segment_size()), reach_(reach) {}

  // Runs the gate over samples [from, to) of segment k, handing runs of
  // one state to `path`: path.closing(n) where the gate closes (before it
  // does), path.opening(n, pause) where it opens after `pause` samples
  // closed, path.open_run(from, to) and path.closed_run(from, to).
  // `tr` is the trigger's state, which the open runs move on.
  template <class Path>
  void run(std::int64_t from, std::int64_t to, std::int64_t k, const trigger& tr, Path& path);

  // Where the gate closes at `n` after a tone whose last half-cycle returns
  // to the midpoint and stays there: that return, and the midpoint
  // (sign-adjusted) to time its edge at; unset if it does not.
  struct tone_end {
    std::int64_t n;
    std::int64_t half;
  };
  std::optional<tone_end> end_of_tone(std::int64_t n, const trigger& tr) const;

  // How far before the gate closes a tone's last run may begin and still
  // be ended there; its samples are held that long.
  std::int64_t tone_reach() const { return (kNear + kShapeHalf + 2) * segment_; }
  // Half the width of the energy window.
  std::int64_t reach() const { return reach_; }
  bool is_open() const { return open_; }
  // Where the gate last closed.
  std::int64_t closed_since() const { return closed_since_; }

 private:
  // Where the gate, about to close at sample n (the energy around it below
  // half the block's), closes: after the block's last swing, if it swings
  // on; else n.
  std::int64_t keep_open(std::int64_t n, const trigger& tr) const;
  // Marks the samples [from, to) whose energy opens the gate, with the
  // nearby blocks' mean square `near`, in gate_.
  void measure_energy(std::int64_t from, std::int64_t to, double near);

  const held_signal& held_;
  const segment_marks& marks_;
  std::int64_t segment_;               // samples in a segment
  std::int64_t reach_;                 // half the width of the energy window
  bool open_ = false;                  // the gate
  std::int64_t closed_since_ = 0;      // where the gate closed
  std::int64_t open_until_ = -1;       // the gate is kept open before this sample (keep_open)
  std::vector<std::int64_t> squares_;  // running sums of squares
  std::vector<unsigned char> gate_;    // the gate of each sample of a segment
};

template <class Path>
void pause_gate::run(std::int64_t from, std::int64_t to, std::int64_t k, const trigger& tr,
                     Path& path) {
  auto open = [&](std::int64_t n) {
    path.opening(n, n - closed_since_);
    open_ = true;
  };
  auto close = [&](std::int64_t n) {
    path.closing(n);
    open_ = false;
    closed_since_ = n;
  };
  const segment_marks::segment& sg = marks_.at(k);
  if (sg.near <= 0) {
    // No block near: the whole stretch is a pause.
    if (open_) close(from);
    path.closed_run(from, to);
    return;
  }
  // Inside a block, away from its ends: open throughout.
  if (marks_.is_shaped(k - 1) && marks_.is_shaped(k) && marks_.is_shaped(k + 1)) {
    if (!open_) open(from);
    path.open_run(from, to);
    return;
  }
  measure_energy(from, to, sg.near);
  // Runs of one gate state: a change where one begins, the trigger
  // through those open. Where the gate would close, it stays open to the
  // block's last swing (keep_open).
  unsigned char* g = gate_.data();
  for (std::int64_t j = from; j < std::min(to, open_until_); ++j) g[j - from] = 1;
  std::int64_t n = from;
  while (n < to) {
    const unsigned char v = g[n - from];
    if (v == 0 && open_ && n > open_until_) {
      open_until_ = keep_open(n, tr);
      for (std::int64_t j = n; j < std::min(to, open_until_); ++j) g[j - from] = 1;
      if (g[n - from] != 0) continue;
    }
    const std::int64_t end = std::find(g + (n - from), g + (to - from), v ^ 1) - g + from;
    if (v == 0) {
      if (open_) close(n);
      path.closed_run(n, end);
    } else {
      if (!open_) open(n);
      path.open_run(n, end);
    }
    n = end;
  }
}

}  // namespace decode

#endif  // DECODE_PAUSE_GATE_H_
