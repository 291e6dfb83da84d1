#include "decode/tape_fill.h"

#include <algorithm>
#include <bit>

namespace decode {

namespace {

// Stream bytes after which a long stretch spills them.
constexpr std::size_t kSpillBytes = 256 << 10;
// Samples written by one fill step at most: 256 KiB of stream.
constexpr std::uint64_t kFillStep = std::uint64_t{2} << 20;

}  // namespace

void tape_fill::fill_to(std::uint64_t k, std::vector<unsigned char>* out) {
  if (k <= tape_next_) return;
  const unsigned level = out_level_;
  if (tape_next_ > 0 && level != last_level_) {
    if (edges_ > 0) {
      const std::uint64_t length = tape_next_ - last_edge_;
      const int bin = std::min(histogram_bins - 1, static_cast<int>(std::bit_width(length)) - 1);
      ++(*lengths_)[static_cast<std::size_t>(bin)];
    }
    ++edges_;
    last_edge_ = tape_next_;
  }
  last_level_ = level;
  // In bounded steps, each handed on if the bytes have grown large.
  while (tape_next_ < k) {
    const std::uint64_t step = std::min(k - tape_next_, kFillStep);
    packer_.append(level, step, out);
    tape_next_ += step;
    if (out->size() >= kSpillBytes && spill_) spill_(out);
  }
}

}  // namespace decode
