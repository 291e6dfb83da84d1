// Telling a tape image's layout from its length and its first bytes:
//
//   new layout   at least 40 bytes, bytes 0-3 are "TAPE"
//   too short    fewer than 4 bytes, or "TAPE" and fewer than 40
//   old layout   any other file of 4 bytes or more
#ifndef TAPEIMAGE_LAYOUT_H_
#define TAPEIMAGE_LAYOUT_H_

#include <cstdint>
#include <span>

namespace tapeimage {

// The layout a file's length and first bytes show.
enum class layout {
  new_tape,   // "TAPE" and at least 40 bytes
  old_tape,   // at least 4 bytes, not a new tape
  too_short,  // fewer than 4 bytes, or "TAPE" and fewer than 40
};

// Classifies a file of `size` bytes that begins with `head` (its first
// min(size, 40) bytes).
layout classify(std::span<const unsigned char> head, std::uint64_t size);

}  // namespace tapeimage

#endif  // TAPEIMAGE_LAYOUT_H_
