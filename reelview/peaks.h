// The peaks of a pulse length histogram, to label: the lengths most pulses
// of one level have.
#ifndef REELVIEW_PEAKS_H_
#define REELVIEW_PEAKS_H_

#include <cstdint>
#include <vector>

#include "reelview/pulses.h"

namespace reelview {

// A peak of one level's histogram.
struct peak {
  unsigned level = 0;        // 0 low, 1 high
  int bin = 0;               // its length bin
  std::uint64_t length = 0;  // the commonest length around it, in samples
  std::uint64_t count = 0;   // pulses in its bin
};

// The peaks of `level`: bins that hold more pulses than every bin within two
// on either side (ties go to the shorter), and at least 1% of the level's
// pulses; the `most` largest, in order of length. A peak's length is the
// commonest exact length in its bin and the bins beside it when those are
// counted exactly, else the start of its bin.
std::vector<peak> find_peaks(const pulse_stats& stats, unsigned level, std::size_t most = 5);

// The smallest length in bin `bin`: ceil(2^(bin / 8)).
std::uint64_t bin_start(int bin);

}  // namespace reelview

#endif  // REELVIEW_PEAKS_H_
