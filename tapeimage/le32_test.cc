/*
 * Checks the little-endian helpers both ways: each case pairs a value with its four bytes, which
 * encoding must produce and decoding must turn back into the value.
 */
#include "tapeimage/le32.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace tapeimage {
namespace {

struct le32_case {
  std::uint32_t value;
  std::array<unsigned char, 4> bytes;
};

TEST(Le32, EncodesLeastSignificantByteFirstAndDecodesBack) {
  // 0x12345678 gives 78 56 34 12, lowest byte first; 0x80000000 puts the top bit in byte 3.
  const le32_case cases[] = {
      {0x00000000u, {0x00, 0x00, 0x00, 0x00}}, {0x00000008u, {0x08, 0x00, 0x00, 0x00}},
      {0x12345678u, {0x78, 0x56, 0x34, 0x12}}, {0x80000000u, {0x00, 0x00, 0x00, 0x80}},
      {0xffffffffu, {0xff, 0xff, 0xff, 0xff}},
  };
  for (const auto& c : cases) {
    // Zeroed first, so a byte the encoder skipped would show as a mismatch.
    std::array<unsigned char, 4> bytes{};
    encode_le32(bytes.data(), c.value);
    EXPECT_EQ(bytes, c.bytes) << std::hex << c.value;
    EXPECT_EQ(decode_le32(c.bytes.data()), c.value);
  }
}

TEST(Le32, SignedValuesUseTwosComplement) {
  const struct {
    std::int32_t value;
    std::array<unsigned char, 4> bytes;
  } cases[] = {
      {0, {0x00, 0x00, 0x00, 0x00}},         {-1, {0xff, 0xff, 0xff, 0xff}},
      {-2, {0xfe, 0xff, 0xff, 0xff}},        {INT32_MIN, {0x00, 0x00, 0x00, 0x80}},
      {INT32_MAX, {0xff, 0xff, 0xff, 0x7f}},
  };
  for (const auto& c : cases) {
    std::array<unsigned char, 4> bytes{};
    // Negative values need the sign bit: -2 is 0xfffffffe, stored fe ff ff ff.
    encode_le32_signed(bytes.data(), c.value);
    EXPECT_EQ(bytes, c.bytes) << c.value;
    EXPECT_EQ(decode_le32_signed(c.bytes.data()), c.value);
  }
}

}  // namespace
}  // namespace tapeimage
