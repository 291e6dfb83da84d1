// The trigger's tracked levels after a click or a dropout: they move only
// on edges, so a click that lifts them past every later swing would hold
// the tape's level for as long as the block lasts (and a dropout's return
// finds them low). Where no edge fires for two segments inside a block
// though the signal swings across its own mean, the levels are measured
// again from the last segment, and the edges that follow track them on.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "decode/signal_path.h"

namespace decode {

namespace {

// v sign-adjusted to the level held (mask 0: high, -1: low).
std::int32_t toward(std::int32_t v, std::int32_t mask) { return (v ^ mask) - mask; }

// Crossings of its own mean, in a segment, that show a swing the trigger
// missed (three cycles).
constexpr int kMissedCrossings = 6;

}  // namespace

void signal_path::recover_levels(std::int64_t k) {
  if (!open_ || entry_ || run_start_ > (k - 2) * segment_) return;
  auto shaped = [&](std::int64_t j) {
    return j >= seg_first_ && j < segs_marked_ &&
           segs_[static_cast<std::size_t>(j - seg_first_)].shaped;
  };
  const std::int64_t from = (k - 1) * segment_;
  const std::int64_t to = k * segment_;
  if (!shaped(k - 2) || !shaped(k - 1) || from < sig_first_ || to > smoothed_end()) return;
  std::int64_t sum = 0;
  for (std::int64_t j = from; j < to; ++j) sum += at(j);
  const std::int64_t mean = sum / segment_;
  std::int64_t above = 0, below = 0, count_above = 0;
  std::int32_t top = std::numeric_limits<std::int32_t>::min();
  std::int32_t bottom = std::numeric_limits<std::int32_t>::max();
  std::int32_t held = std::numeric_limits<std::int32_t>::min();
  int crossings = 0;
  for (std::int64_t j = from; j < to; ++j) {
    const std::int32_t v = at(j);
    if (v >= mean) {
      above += v;
      ++count_above;
    } else {
      below += v;
    }
    if (j > from && (v >= mean) != (at(j - 1) >= mean)) ++crossings;
    top = std::max(top, v);
    bottom = std::min(bottom, v);
    held = std::max(held, toward(v, mask_));
  }
  if (crossings < kMissedCrossings || count_above == 0 || count_above == segment_) return;
  const std::int64_t upper = above / count_above;
  const std::int64_t lower = below / (segment_ - count_above);
  // A swing of twice the noise floor at least: hiss alone measures nothing.
  if (upper - lower < 4 * std::int64_t{floor_}) return;
  // The levels by the segment's means on each side (below the peaks: the
  // edges that follow lift them), the peaks by its extremes.
  high_ = static_cast<std::int32_t>(upper);
  low_ = static_cast<std::int32_t>(lower);
  plateau_high_ = high_;
  plateau_low_ = low_;
  peak_high_ = top;
  peak_low_ = bottom;
  peak_amplitude_ = static_cast<std::int32_t>((std::int64_t{top} - bottom) / 2);
  // The run goes on from here, its peak the segment's.
  peak_ = held;
  run_start_ = to;
  run_sum_ = 0;
  set_threshold();
}

}  // namespace decode
