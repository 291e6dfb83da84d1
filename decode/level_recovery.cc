// The trigger's tracked levels after a click or a dropout: they move only
// on edges, so a click that lifts them past every later swing would hold
// the tape's level for as long as the block lasts (and a dropout's return
// finds them low). Where no edge fires for two segments inside a block
// though the signal swings across its own mean, the levels are measured
// again from the last segment, and the edges that follow track them on.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "decode/trigger.h"

namespace decode {

namespace {

// Crossings of its own mean, in a segment, that show a swing the trigger
// missed (three cycles).
constexpr int kMissedCrossings = 6;

}  // namespace

void recover_levels(trigger* tr, const held_signal& signal, const segment_marks& marks,
                    std::int64_t k) {
  const std::int64_t segment = marks.segment_size();
  if (tr->entry || tr->run_start > (k - 2) * segment) return;
  auto shaped = [&](std::int64_t j) { return marks.is_shaped(j); };
  const std::int64_t from = (k - 1) * segment;
  const std::int64_t to = k * segment;
  if (!shaped(k - 2) || !shaped(k - 1) || from < signal.first || to > signal.end()) return;
  std::int64_t sum = 0;
  for (std::int64_t j = from; j < to; ++j) sum += signal.at(j);
  const std::int64_t mean = sum / segment;
  std::int64_t above = 0, below = 0, count_above = 0;
  std::int32_t top = std::numeric_limits<std::int32_t>::min();
  std::int32_t bottom = std::numeric_limits<std::int32_t>::max();
  std::int32_t held = std::numeric_limits<std::int32_t>::min();
  int crossings = 0;
  for (std::int64_t j = from; j < to; ++j) {
    const std::int32_t v = signal.at(j);
    if (v >= mean) {
      above += v;
      ++count_above;
    } else {
      below += v;
    }
    if (j > from && (v >= mean) != (signal.at(j - 1) >= mean)) ++crossings;
    top = std::max(top, v);
    bottom = std::min(bottom, v);
    held = std::max(held, toward(v, tr->mask));
  }
  if (crossings < kMissedCrossings || count_above == 0 || count_above == segment) return;
  const std::int64_t upper = above / count_above;
  const std::int64_t lower = below / (segment - count_above);
  // A swing of twice the noise floor at least: hiss alone measures nothing.
  if (upper - lower < 4 * std::int64_t{tr->floor}) return;
  // The levels by the segment's means on each side (below the peaks: the
  // edges that follow lift them), the peaks by its extremes.
  tr->high = static_cast<std::int32_t>(upper);
  tr->low = static_cast<std::int32_t>(lower);
  tr->plateau_high = tr->high;
  tr->plateau_low = tr->low;
  tr->peak_high = top;
  tr->peak_low = bottom;
  tr->peak_amplitude = static_cast<std::int32_t>((std::int64_t{top} - bottom) / 2);
  // The run goes on from here, its peak the segment's.
  tr->peak = held;
  tr->run_start = to;
  tr->run_sum = 0;
  tr->set_threshold();
}

}  // namespace decode
