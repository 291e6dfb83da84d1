/*
 * Sorts a file by length and magic: under 4 bytes is too short, no exact magic is old, otherwise
 * 40 bytes decide.
 */
#include "tapeimage/layout.h"

#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"

namespace tapeimage {

layout classify(std::span<const unsigned char> head, std::uint64_t size) {
  if (size < old_header_size) return layout::too_short;
  if (!has_new_magic(head)) return layout::old_tape;
  return size < new_header_size ? layout::too_short : layout::new_tape;
}

}  // namespace tapeimage
