/*
 * Checks both parsers on accepted forms and on text refused for stray signs, spaces, units,
 * exponents, hexadecimal, commas or values past the bounds.
 */
#include "cli/parse_number.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(ParseNumber, WholeAndDecimalNumbersWithinTheirRange) {
  EXPECT_EQ(parse_whole("44100", 1, 100000), 44100);
  EXPECT_EQ(parse_whole("+8", 1, 100), 8);
  EXPECT_EQ(parse_whole("-1", -5, 5), -1);
  // "" and "+" are both empty once the '+' is dropped; " 4" fails because from_chars skips no
  // spaces.
  for (const char* bad : {"", "+", "4x", " 4", "4 ", "0x10", "100001", "1e3", "--1"}) {
    EXPECT_EQ(parse_whole(bad, 0, 100000), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_decimal("-6", -120, 0), -6.0);
  EXPECT_EQ(parse_decimal("-3.5", -120, 0), -3.5);
  EXPECT_EQ(parse_decimal("0", -120, 0), 0.0);
  for (const char* bad : {"", "1", "-121", "nan", "-inf", "-6dB", "-1e1", ",5", "- 6"}) {
    EXPECT_EQ(parse_decimal(bad, -120, 0), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace cli
