/*
 * Checks classify on a table of built files, each named for the edge it tests: the 4-byte and
 * 40-byte lengths and the exact, case-sensitive magic.
 */
#include "tapeimage/layout.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace tapeimage {
namespace {

// `size` bytes that begin with `start`, zero bytes after it.
std::string file_of(const std::string& start, std::size_t size) {
  // substr stops at size, so a start longer than the file is cut; resize then pads with zero
  // bytes.
  std::string bytes = start.substr(0, size);
  bytes.resize(size, '\0');
  return bytes;
}

TEST(Classify, LengthAndMagicGiveTheLayout) {
  const struct {
    const char* what;
    std::string bytes;
    layout kind;
  } cases[] = {
      {"empty", "", layout::too_short},
      {"3 bytes", file_of("\x08", 3), layout::too_short},
      {"4 bytes", file_of("\x08", 4), layout::old_tape},
      {"just TAPE", "TAPE", layout::too_short},
      {"TAPE and 35 more", file_of("TAPE", 39), layout::too_short},
      {"TAPE and 36 more", file_of("TAPE", 40), layout::new_tape},
      {"TAPE and a stream", file_of("TAPE", 1000), layout::new_tape},
      {"lowercase tape", file_of("tape", 40), layout::old_tape},
      {"TAP and 36 more", file_of("TAP", 39), layout::old_tape},
  };
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
    // classify wants at most the first 40 bytes as head, so the 1000-byte case still passes only
    // 40.
    const std::size_t head = std::min<std::size_t>(c.bytes.size(), 40);
    EXPECT_EQ(classify({data, head}, c.bytes.size()), c.kind) << c.what;
  }
}

}  // namespace
}  // namespace tapeimage
