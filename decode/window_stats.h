// The windowed statistics of the filtered signal: the moments of its 10 ms
// segments, the shape of windows of five of them (two levels or hiss), the
// moving averages and the run lengths measured on them.
//
// In:  the working signal, signed 32-bit samples at full scale 2^23.
// Out: sums of powers (moments), variances and the bimodality coefficient
//      (m3^2 + m2^3) / (m4 m2) of a window: 1 for two levels, 1/3 for
//      Gaussian hiss, 0 for a constant; per segment, whether its window is
//      a block (shaped, or loud enough) and the mean square of the blocks
//      near it, as the pause gate needs them.
#ifndef DECODE_WINDOW_STATS_H_
#define DECODE_WINDOW_STATS_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace decode {

// A segment's share of a second.
inline constexpr std::int64_t kSegmentsASecond = 100;
// The segments each side of a segment in its window.
inline constexpr int kShapeHalf = 2;
// How far (in segments) a block counts as near.
inline constexpr int kNear = 3;
// The smallest bimodality coefficient of a block.
inline constexpr double kBlockShape = 0.5;

// Sums of the powers of the samples of a stretch (for mean, RMS and shape).
struct moments {
  double n = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
};

// A segment's moments, measured by whoever had its samples first.
struct segment_moments {
  std::int64_t index;  // the segment's, 0 the first of the recording
  moments m;
};

// Adds o's sums to *m.
void add(moments* m, const moments& o);

// The moments of every second sample of y[0 .. n) (enough for the shape
// of a window, at half the work).
moments moments_of(const std::int32_t* y, std::size_t n);

// The central second moment (the variance).
double spread(const moments& m);

// The bimodality coefficient (m3^2 + m2^3) / (m4 m2): 1 for two levels,
// 1/3 for Gaussian noise; 0 for a constant.
double shape(const moments& m);

// The centred moving average of width w (odd) of `x`, the ends extended.
std::vector<std::int32_t> moving_average(const std::vector<std::int32_t>& x, int w);

// The centred moving average of width w (odd) of x[0 .. n) into *y, the
// ends extended (the sum scaled by a reciprocal: for measuring).
void smoothed_for_runs(const std::int32_t* x, std::size_t n, int w, std::vector<std::int32_t>* y);

// The bimodality coefficients of the windows (segment k and kShapeHalf each
// side) of the segments of a signal, and their variances.
struct window_figures {
  std::vector<double> shape, energy, own;  // own: the segment's variance alone
};
window_figures windows_of(const std::vector<std::int32_t>& y, std::int64_t segment);

// The lengths of the runs of `y` between its crossings of half the RMS
// either side of 0, inside the windows of `segment` samples that look like
// blocks (two levels, variance at least `quiet`).
std::vector<std::int64_t> runs_in_blocks(const std::vector<std::int32_t>& y, std::int64_t segment,
                                         double quiet);

// The largest odd number at most v, at least 1.
int odd_at_most(double v);

// Measures the segments of a signal given in pieces as they complete (the
// preparing half's share of the pause gate's work).
class segment_meter {
 public:
  explicit segment_meter(std::int64_t segment) : segment_(segment) {}
  // Measures the segments that `signal` (the next samples) completes, all
  // that are left if `end`, into *segments.
  void measure(const std::vector<std::int32_t>& signal, bool end,
               std::vector<segment_moments>* segments);

 private:
  std::int64_t segment_;            // samples in a segment
  std::vector<std::int32_t> tail_;  // the start of a segment not yet measured
  std::int64_t measured_ = 0;       // segments measured so far
};

// The segments of the signal held and what the pause gate knows of them:
// their moments, whether each window is a block, and the mean square of
// the blocks near each.
class segment_marks {
 public:
  struct segment {
    moments m;
    bool shaped = false;       // its window looks like two levels
    bool block = false;        // ... or is loud enough to be a block anyway
    double window_energy = 0;  // mean square of its window
    double near = 0;           // mean square of the nearby blocks, 0: none
  };
  // `size`: samples in a segment; `quiet`: the mean square below which
  // nothing is a block.
  segment_marks(std::int64_t size, double quiet) : segment_(size), quiet_(quiet) {}
  // A recording without hiss: any window above the quietest level is a
  // block, whatever its shape.
  void set_clean(bool clean) { clean_ = clean; }
  // The mean square above which any window is a block.
  void set_loud(double loud) { loud_ = loud; }
  // Takes segments measured elsewhere (segment_meter), used instead of
  // measuring them again.
  void give(std::span<const segment_moments> segments);
  // Computes the moments, block marks and nearby block levels of the
  // segments that the signal `y` (absolute samples [first, end)) lets be
  // known, all of them if `end`; forgets those before what sample `next`
  // needs.
  void update(const std::int32_t* y, std::int64_t first, std::int64_t received, bool end,
              std::int64_t next);
  // Segment k (held).
  const segment& at(std::int64_t k) const { return segs_[static_cast<std::size_t>(k - first_)]; }
  // Whether segment k is known to be a shaped block.
  bool is_shaped(std::int64_t k) const { return k >= first_ && k < marked_ && at(k).shaped; }
  // Segments whose nearby level is known.
  std::int64_t near_known() const { return near_; }
  std::int64_t segment_size() const { return segment_; }
  double quiet() const { return quiet_; }
  double loud() const { return loud_; }

 private:
  segment& seg(std::int64_t k) { return segs_[static_cast<std::size_t>(k - first_)]; }
  std::int64_t segment_;                // samples in a segment
  double quiet_;                        // mean square below which nothing is a block
  double loud_ = HUGE_VAL;              // mean square above which any window is one
  bool clean_ = false;                  // no hiss: shape does not matter
  std::deque<segment> segs_;            // from segment first_
  std::vector<segment_moments> given_;  // segments measured by the preparing half
  std::size_t given_used_ = 0;          // ... of which taken
  std::int64_t first_ = 0;
  std::int64_t summed_ = 0;  // segments whose moments are known
  std::int64_t marked_ = 0;  // ... whose block mark is known
  std::int64_t near_ = 0;    // ... whose nearby level is known
};

}  // namespace decode

#endif  // DECODE_WINDOW_STATS_H_
