/*
 * Picks the lengths worth labelling on one level's pulse length histogram. find_peaks keeps bins
 * that are local maxima within two bins and hold at least 1% of the level's pulses, sets each to
 * the commonest exact length near it, keeps the largest by count and returns them by bin.
 * bin_start inverts length_bin within an octave by binary search.
 */
#include "reelview/peaks.h"

#include <algorithm>

namespace reelview {

std::uint64_t bin_start(int bin) {
  // The smallest length whose bin is `bin`, by search over the octave.
  const int octave = bin / bins_per_octave;
  std::uint64_t lo = std::uint64_t{1} << octave;
  std::uint64_t hi = (std::uint64_t{1} << (octave + 1)) - 1;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    // length_bin rises with length, so the search holds: bin 26 searches 8..15, where
    // length_bin(9) is 25 and length_bin(10) is 26, giving 10.
    if (length_bin(mid) >= bin) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

std::vector<peak> find_peaks(const pulse_stats& stats, unsigned level, std::size_t most) {
  std::uint64_t total = 0;
  for (int b = 0; b < length_bins; ++b) total += stats.level_bin(level, b);
  std::vector<peak> found;
  if (total == 0) return found;
  for (int b = 0; b < length_bins; ++b) {
    const std::uint64_t count = stats.level_bin(level, b);
    // Bins below 1% are skipped: 9 of 1000 gives 900 < 1000, while 10 of 1000 stays.
    if (count == 0 || count * 100 < total) continue;
    bool top = true;
    for (int d = -2; d <= 2 && top; ++d) {
      const int n = b + d;
      if (d == 0 || n < 0 || n >= length_bins) continue;
      const std::uint64_t other = stats.level_bin(level, n);
      // Strict against shorter bins but not longer ones, so of two equal neighbours only the
      // shorter is a peak.
      top = d < 0 ? count > other : count >= other;
    }
    if (!top) continue;
    peak p{level, b, bin_start(b), count};
    // The commonest exact length in the bins b-1 .. b+1.
    std::uint64_t best = 0;
    const std::uint64_t from = b > 0 ? bin_start(b - 1) : 1;
    const std::uint64_t to = b + 2 < length_bins ? bin_start(b + 2) : exact_lengths;
    // When bin b+2 starts past exact_lengths, the exact counts don't cover the span and the length
    // stays the bin's start.
    if (to <= exact_lengths) {
      for (std::uint64_t l = from; l < to; ++l) {
        if (stats.exact(level, l) > best) {
          best = stats.exact(level, l);
          p.length = l;
        }
      }
    }
    found.push_back(p);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const peak& a, const peak& b) { return a.count > b.count; });
  if (found.size() > most) found.resize(most);
  std::sort(found.begin(), found.end(), [](const peak& a, const peak& b) { return a.bin < b.bin; });
  return found;
}

}  // namespace reelview
