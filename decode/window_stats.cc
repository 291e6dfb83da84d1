/*
 * Measures the filtered signal in segments and tells windows of two levels from hiss by their
 * variance and bimodality coefficient. moments_of sums powers of every second sample of a segment,
 * add merges those sums over a window of kShapeHalf segments each side, and spread and shape turn
 * the sums into a variance and a coefficient. windows_of does this for a whole signal at once, and
 * runs_in_blocks measures runs only in the windows it marks as blocks. For a signal given in
 * pieces, segment_meter measures segments as their samples complete; segment_marks takes those
 * through give, measures any it lacks, then marks blocks, then nearby levels, each stage lagging
 * the one before until end.
 */
#include "decode/window_stats.h"

#include <algorithm>
#include <cmath>

namespace decode {

void add(moments* m, const moments& o) {
  m->n += o.n;
  m->s1 += o.s1;
  m->s2 += o.s2;
  m->s3 += o.s3;
  m->s4 += o.s4;
}

// In two interleaved sums.
moments moments_of(const std::int32_t* y, std::size_t n) {
  // Two sets of sums: a takes y[i] and b takes y[i+2] in steps of 4, so together they cover every
  // even offset.
  double a1 = 0, a2 = 0, a3 = 0, a4 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const auto v = static_cast<double>(y[i]);
    const auto w = static_cast<double>(y[i + 2]);
    const double v2 = v * v;
    const double w2 = w * w;
    a1 += v;
    a2 += v2;
    a3 += v2 * v;
    a4 += v2 * v2;
    b1 += w;
    b2 += w2;
    b3 += w2 * w;
    b4 += w2 * w2;
  }
  // i samples are done here, half of them counted. For n = 10 the loop stops at i = 8 with 4
  // counted, and the loop below adds y[8] for 5 in all.
  moments m{static_cast<double>(i / 2), a1 + b1, a2 + b2, a3 + b3, a4 + b4};
  for (; i < n; i += 2) {
    const auto v = static_cast<double>(y[i]);
    const double v2 = v * v;
    m.n += 1;
    m.s1 += v;
    m.s2 += v2;
    m.s3 += v2 * v;
    m.s4 += v2 * v2;
  }
  return m;
}

// The central second moment (the variance).
double spread(const moments& m) {
  if (m.n <= 0) return 0;
  const double mu = m.s1 / m.n;
  // Rounding can leave E[x^2] - mu^2 slightly negative, so it is clamped at 0.
  return std::max(0.0, m.s2 / m.n - mu * mu);
}

// The bimodality coefficient (m3^2 + m2^3) / (m4 m2): 1 for two levels,
// 1/3 for Gaussian noise; 0 for a constant.
double shape(const moments& m) {
  if (m.n <= 0) return 0;
  const double mu = m.s1 / m.n;
  const double e2 = m.s2 / m.n, e3 = m.s3 / m.n, e4 = m.s4 / m.n;
  const double m2 = e2 - mu * mu;
  const double m3 = e3 - 3 * mu * e2 + 2 * mu * mu * mu;
  const double m4 = e4 - 4 * mu * e3 + 6 * mu * mu * e2 - 3 * mu * mu * mu * mu;
  // The test relative to e2 catches a constant whose variance is only rounding error; the result
  // is capped at 1.
  if (m2 <= 1e-9 * e2 || m2 <= 0 || m4 <= 0) return 0;
  return std::min(1.0, (m3 * m3 + m2 * m2 * m2) / (m4 * m2));
}

// The centred moving average of width w (odd) of `x`, the ends extended.
std::vector<std::int32_t> moving_average(const std::vector<std::int32_t>& x, int w) {
  if (w <= 1 || x.empty()) return x;
  const auto n = static_cast<std::int64_t>(x.size());
  const std::int64_t h = w / 2;
  auto get = [&](std::int64_t i) {
    return std::int64_t{x[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1))]};
  };
  std::vector<std::int32_t> y(x.size());
  std::int64_t sum = 0;
  // The first sum uses clamped indices: for w = 3 it is x[0] + x[0] + x[1].
  for (std::int64_t i = -h; i <= h; ++i) sum += get(i);
  for (std::int64_t i = 0; i < n; ++i) {
    // Integer division truncates toward zero.
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(sum / w);
    sum += get(i + h + 1) - get(i - h);
  }
  return y;
}

window_figures windows_of(const std::vector<std::int32_t>& y, std::int64_t segment) {
  const auto count =
      static_cast<std::size_t>((static_cast<std::int64_t>(y.size()) + segment - 1) / segment);
  std::vector<moments> m(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k * static_cast<std::size_t>(segment);
    m[k] =
        moments_of(y.data() + from, std::min(static_cast<std::size_t>(segment), y.size() - from));
  }
  window_figures f;
  for (std::size_t k = 0; k < count; ++k) {
    moments w;
    // Near the ends the window is cut off, so it holds fewer segments.
    for (std::size_t j = k >= kShapeHalf ? k - kShapeHalf : 0; j <= k + kShapeHalf && j < count;
         ++j)
      add(&w, m[j]);
    f.shape.push_back(shape(w));
    f.energy.push_back(spread(w));
    f.own.push_back(spread(m[k]));
  }
  return f;
}

// The centred moving average of width w (odd) of x[0 .. n) into *y, the
// ends extended (the sum scaled by a reciprocal: for measuring).
void smoothed_for_runs(const std::int32_t* x, std::size_t n, int w, std::vector<std::int32_t>* y) {
  y->resize(n);
  if (w <= 1 || n == 0) {
    std::copy(x, x + n, y->begin());
    return;
  }
  const auto size = static_cast<std::int64_t>(n);
  const std::int64_t h = w / 2;
  auto get = [&](std::int64_t i) {
    return std::int64_t{x[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, size - 1))]};
  };
  // sum * round(2^32 / w) >> 32 stands in for sum / w. The shift floors rather than truncating,
  // and the rounded reciprocal can fall short: for w = 3 and sum 300 it gives 99.
  const std::int64_t reciprocal = std::llround(4294967296.0 / w);
  std::int32_t* out = y->data();
  std::int64_t sum = 0;
  for (std::int64_t i = -h; i <= h; ++i) sum += get(i);
  std::int64_t i = 0;
  // Indices are clamped only while the window reaches past either end. The middle loop below reads
  // x directly.
  for (; i < size && (i - h < 0 || i + h + 1 >= size); ++i) {
    out[i] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
    sum += get(i + h + 1) - get(i - h);
  }
  for (; i + h + 1 < size; ++i) {
    out[i] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
    sum += x[i + h + 1] - x[i - h];
  }
  for (; i < size; ++i) {
    out[i] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
    sum += get(i + h + 1) - get(i - h);
  }
}

// The lengths of the runs of `y` between its crossings of half the RMS
// either side of 0, inside the windows of `segment` samples that look like
// blocks (two levels, variance at least `quiet`).
std::vector<std::int64_t> runs_in_blocks(const std::vector<std::int32_t>& y, std::int64_t segment,
                                         double quiet) {
  const window_figures f = windows_of(y, segment);
  std::vector<std::int64_t> runs;
  int side = 0;
  std::int64_t last = -1;
  const auto size = static_cast<std::size_t>(segment);
  for (std::size_t k = 0; k < f.shape.size(); ++k) {
    // A window that is not a block resets the side, so no run spans it.
    if (f.shape[k] < kBlockShape || f.energy[k] < quiet) {
      side = 0;
      continue;
    }
    const double half = 0.5 * std::sqrt(f.energy[k]);
    for (std::size_t i = k * size; i < std::min(y.size(), (k + 1) * size); ++i) {
      // Between the two thresholds the side is kept, so noise near 0 makes no crossing.
      const int now = y[i] > half ? 1 : y[i] < -half ? -1 : side;
      if (now != side && now != 0) {
        const auto n = static_cast<std::int64_t>(i);
        // The first crossing after a reset only sets `last`. Runs are counted from the second
        // crossing.
        if (side != 0 && last >= 0) runs.push_back(n - last);
        last = n;
        side = now;
      }
    }
  }
  return runs;
}

// The largest odd number at most v, at least 1.
int odd_at_most(double v) {
  const int w = static_cast<int>(std::floor(v));
  // For example, 6.7 gives 5, and 0.4 gives 1.
  return std::max(1, w % 2 == 0 ? w - 1 : w);
}

void segment_meter::measure(const std::vector<std::int32_t>& signal, bool end,
                            std::vector<segment_moments>* segments) {
  const auto size = static_cast<std::size_t>(segment_);
  auto measure = [&](const std::int32_t* y, std::size_t n) {
    segments->push_back(segment_moments{measured_, moments_of(y, n)});
    ++measured_;
  };
  std::size_t i = 0;
  if (!tail_.empty()) {
    // tail_ holds a segment's start from an earlier call. It is filled only up to one segment, and
    // the rest of `signal` is measured in place.
    i = std::min(size - tail_.size(), signal.size());
    tail_.insert(tail_.end(), signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(i));
    // Still short: it waits for more samples, or at `end` is measured as a short last segment.
    if (tail_.size() < size) {
      if (end) {
        measure(tail_.data(), tail_.size());
        tail_.clear();
      }
      return;
    }
    measure(tail_.data(), size);
    tail_.clear();
  }
  for (; i + size <= signal.size(); i += size) measure(signal.data() + i, size);
  if (i == signal.size()) return;
  if (end) {
    measure(signal.data() + i, signal.size() - i);
  } else {
    tail_.assign(signal.begin() + static_cast<std::ptrdiff_t>(i), signal.end());
  }
}

void segment_marks::give(std::span<const segment_moments> segments) {
  // given_ is cleared only once all of it is used, so segments still waiting are never dropped.
  if (given_used_ == given_.size()) {
    given_.clear();
    given_used_ = 0;
  }
  given_.insert(given_.end(), segments.begin(), segments.end());
}

void segment_marks::update(const std::int32_t* y, std::int64_t first, std::int64_t received,
                           bool end, std::int64_t next) {
  for (;;) {
    // Segments are numbered from sample 0, but y starts at absolute sample `first`, hence y +
    // (from - first).
    const std::int64_t from = summed_ * segment_;
    std::int64_t to = from + segment_;
    if (to > received) {
      // An incomplete segment waits for more samples unless this is the end.
      if (!end || from >= received) break;
      to = received;
    }
    while (given_used_ < given_.size() && given_[given_used_].index < summed_) ++given_used_;
    // A segment the meter already measured is taken as given, not measured again.
    if (given_used_ < given_.size() && given_[given_used_].index == summed_) {
      segs_.push_back(segment{given_[given_used_++].m});
    } else {
      segs_.push_back(segment{moments_of(y + (from - first), static_cast<std::size_t>(to - from))});
    }
    ++summed_;
  }
  // A mark needs the kShapeHalf segments after it summed, unless this is the end.
  while (marked_ < summed_ && (end || marked_ + kShapeHalf < summed_)) {
    const std::int64_t k = marked_;
    moments w;
    for (std::int64_t j = std::max(first_, k - kShapeHalf); j <= k + kShapeHalf && j < summed_;
         ++j) {
      add(&w, seg(j).m);
    }
    seg(k).window_energy = spread(w);
    // Without hiss, any swing above the quietest level is signal, whatever
    // its shape (a high-pass's spikes are not two levels).
    seg(k).shaped = (clean_ || shape(w) >= kBlockShape) && seg(k).window_energy >= quiet_;
    seg(k).block = seg(k).shaped || seg(k).window_energy >= loud_;
    ++marked_;
  }
  // The nearby level needs kNear marked segments after it.
  while (near_ < marked_ && (end || near_ + kNear < marked_)) {
    const std::int64_t k = near_;
    double near = 0;
    for (std::int64_t j = std::max(first_, k - kNear); j <= k + kNear && j < marked_; ++j) {
      if (seg(j).block) near = std::max(near, seg(j).window_energy);
    }
    seg(k).near = near;
    ++near_;
  }
  // Segments before those the next samples' windows reach go.
  const std::int64_t keep = next / segment_ - kNear - kShapeHalf - 1;
  while (first_ < keep && !segs_.empty()) {
    segs_.pop_front();
    ++first_;
  }
}

}  // namespace decode
