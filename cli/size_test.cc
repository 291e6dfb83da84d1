/*
 * Checks format_size at each unit's edges and at the rounding point between two tenths.
 */
#include "cli/size.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace cli {
namespace {

// 1075 bytes leave rest 51, and (510 + 512) >> 10 = 0 gives "1.0"; 1076 leave rest 52, and 1032 >>
// 10 = 1 gives "1.1"; the largest value reaches "16.0 EiB" without overflow.
TEST(Size, PicksTheLargestUnitAndRoundsHalfUpToATenth) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1.0 KiB"},
      {1075, "1.0 KiB"},  // 1.0498
      {1076, "1.1 KiB"},  // 1.0508
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {12897485, "12.3 MiB"},
      {4294967296, "4.0 GiB"},
      {75376676454, "70.2 GiB"},
      {1099511627776, "1.0 TiB"},
      {19345691721728000, "17.2 PiB"},
      {1152921504606846976, "1.0 EiB"},
      {18446744073709551615u, "16.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace cli
