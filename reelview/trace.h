// The signal of a short stretch, one entry per pixel column, for the zoomed
// view: a tape's one-bit signal, or a recording's working signal with the
// trigger's thresholds, the level it decided and the edges it placed.
//
// Column x of `pixels` holds the samples s (counted from the stretch's
// first) with floor(s * pixels / count) == x. A column no sample falls in
// (more pixels than samples) repeats the column before it.
#ifndef REELVIEW_TRACE_H_
#define REELVIEW_TRACE_H_

#include <cstdint>
#include <vector>

namespace reelview {

class trace {
 public:
  // Flags of a column's levels.
  static constexpr std::uint8_t low_seen = 1, high_seen = 2, starts_high = 4, ends_high = 8;
  // Most edges kept for drawing.
  static constexpr std::size_t most_edges = 20000;

  // A stretch of `count` samples (tape samples, or a recording's frames)
  // drawn over `pixels` columns; `with_signal` also keeps the working signal.
  trace(std::uint64_t count, int pixels, bool with_signal);

  // The next `count` samples of the tape's level (0 or 1).
  void run(unsigned level, std::uint64_t count);
  // The next frame of a recording: the working signal, the two thresholds
  // and the level the trigger holds.
  void frame(std::int32_t signal, std::int32_t low, std::int32_t high, unsigned level);
  // An edge at `position` (0 .. 1 of the stretch, in millionths).
  void edge(std::int64_t position);

  int pixels() const { return pixels_; }
  bool with_signal() const { return with_signal_; }
  // The column's level flags; 0 for a column no sample reached.
  std::uint8_t levels(int x) const { return levels_[static_cast<std::size_t>(x)]; }
  // The working signal in column x: its first, smallest, largest and last
  // value.
  std::int32_t first(int x) const { return first_[static_cast<std::size_t>(x)]; }
  std::int32_t last(int x) const { return last_[static_cast<std::size_t>(x)]; }
  std::int32_t low(int x) const { return low_[static_cast<std::size_t>(x)]; }
  std::int32_t high(int x) const { return high_[static_cast<std::size_t>(x)]; }
  std::int32_t low_threshold(int x) const { return low_thr_[static_cast<std::size_t>(x)]; }
  std::int32_t high_threshold(int x) const { return high_thr_[static_cast<std::size_t>(x)]; }
  // The edges' positions, in millionths of the stretch, and whether more
  // came than most_edges.
  const std::vector<std::int64_t>& edges() const { return edges_; }
  bool too_many_edges() const { return too_many_; }
  // The largest magnitude of the working signal and the thresholds.
  std::int64_t peak() const { return peak_; }

 private:
  // The column of sample `s`.
  int column(std::uint64_t s) const;
  // Notes `level` in column x.
  void note(int x, unsigned level);

  std::uint64_t count_;
  int pixels_;
  bool with_signal_;
  std::uint64_t next_ = 0;  // the next sample
  std::vector<std::uint8_t> levels_;
  std::vector<std::int32_t> first_, last_, low_, high_, low_thr_, high_thr_;
  std::vector<std::int64_t> edges_;
  bool too_many_ = false;
  std::int64_t peak_ = 0;
};

}  // namespace reelview

#endif  // REELVIEW_TRACE_H_
