/*
 * Reduces count_ samples to pixels_ columns of a plot. Each column keeps flags for the levels seen
 * and whether it began and ended high; with a signal, it also keeps its first, last, lowest and
 * highest values and its thresholds. run takes bit samples in runs and frame takes one sample with
 * its signal; both advance next_, the shared sample index, and stop at count_. edge keeps
 * positions up to most_edges.
 */
#include "reelview/trace.h"

#include <algorithm>
#include <cstdlib>

#include "cli/wide.h"

namespace reelview {

namespace {
using wide = cli::wide_unsigned;
}  // namespace

// Counts and pixels below 1 become 1, so column never divides by zero.
trace::trace(std::uint64_t count, int pixels, bool with_signal)
    : count_(std::max<std::uint64_t>(count, 1)),
      pixels_(std::max(pixels, 1)),
      with_signal_(with_signal),
      levels_(static_cast<std::size_t>(pixels_)) {
  if (with_signal_) {
    first_.assign(static_cast<std::size_t>(pixels_), 0);
    last_.assign(static_cast<std::size_t>(pixels_), 0);
    low_.assign(static_cast<std::size_t>(pixels_), INT32_MAX);
    high_.assign(static_cast<std::size_t>(pixels_), INT32_MIN);
    low_thr_.assign(static_cast<std::size_t>(pixels_), 0);
    high_thr_.assign(static_cast<std::size_t>(pixels_), 0);
  }
}

int trace::column(std::uint64_t s) const {
  // Samples map proportionally through a wide product: with 1000 samples on 300 pixels, samples 0
  // to 3 land in column 0.
  return static_cast<int>(wide{s} * static_cast<wide>(pixels_) / count_);
}

void trace::note(int x, unsigned level) {
  std::uint8_t& f = levels_[static_cast<std::size_t>(x)];
  const std::uint8_t seen = level != 0 ? high_seen : low_seen;
  // starts_high is set only by the first sample noted in a column.
  if ((f & (low_seen | high_seen)) == 0 && level != 0) f |= starts_high;
  // ends_high is cleared and set again, so it reflects only the latest sample.
  f = static_cast<std::uint8_t>((f | seen) & ~ends_high);
  if (level != 0) f |= ends_high;
}

void trace::run(unsigned level, std::uint64_t count) {
  while (count > 0 && next_ < count_) {
    const int x = column(next_);
    // The first sample of the next column.
    const auto end = static_cast<std::uint64_t>(
        (static_cast<wide>(x + 1) * count_ + static_cast<wide>(pixels_) - 1) /
        static_cast<wide>(pixels_));
    // At least one sample is taken, so next_ advances on every pass.
    const std::uint64_t take = std::min(count, std::max<std::uint64_t>(end - next_, 1));
    note(x, level);
    next_ += take;
    count -= take;
  }
}

void trace::frame(std::int32_t signal, std::int32_t low, std::int32_t high, unsigned level) {
  if (next_ >= count_) return;
  const int x = column(next_);
  const auto i = static_cast<std::size_t>(x);
  if (with_signal_) {
    // A column with no flags yet has seen no sample, so this is its first signal.
    if (levels_[i] == 0) first_[i] = signal;
    last_[i] = signal;
    low_[i] = std::min(low_[i], signal);
    high_[i] = std::max(high_[i], signal);
    low_thr_[i] = low;
    high_thr_[i] = high;
    for (const std::int64_t v : {std::int64_t{signal}, std::int64_t{low}, std::int64_t{high}}) {
      peak_ = std::max(peak_, v < 0 ? -v : v);
    }
  }
  note(x, level);
  ++next_;
}

void trace::edge(std::int64_t position) {
  // Past the cap, edges are dropped and only too_many_ records that there were more.
  if (edges_.size() >= most_edges) {
    too_many_ = true;
    return;
  }
  edges_.push_back(position);
}

}  // namespace reelview
