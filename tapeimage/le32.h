// Little-endian 32-bit integers, the only multi-byte form in both tape
// layouts:
//
//   byte 0: bits 0-7   byte 1: bits 8-15   byte 2: bits 16-23   byte 3: bits 24-31
//
// Signed values are stored in two's complement. Every function works on
// unsigned char and uses shifts and masks only, so the result is the same
// on a host of any byte order.
#ifndef TAPEIMAGE_LE32_H_
#define TAPEIMAGE_LE32_H_

#include <cstdint>

namespace tapeimage {

// Stores `value` into dst[0..3], least significant byte first.
inline void encode_le32(unsigned char* dst, std::uint32_t value) {
  dst[0] = static_cast<unsigned char>(value & 0xffu);
  dst[1] = static_cast<unsigned char>((value >> 8) & 0xffu);
  dst[2] = static_cast<unsigned char>((value >> 16) & 0xffu);
  dst[3] = static_cast<unsigned char>((value >> 24) & 0xffu);
}

// Stores the two's complement form of `value` into dst[0..3].
inline void encode_le32_signed(unsigned char* dst, std::int32_t value) {
  encode_le32(dst, static_cast<std::uint32_t>(value));
}

// Reads the unsigned value stored in src[0..3].
inline std::uint32_t decode_le32(const unsigned char* src) {
  return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
         (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}

// Reads the two's complement value stored in src[0..3].
inline std::int32_t decode_le32_signed(const unsigned char* src) {
  // Conversion of an out-of-range value to a signed type is modular
  // since C++20, so this is exact for every bit pattern.
  return static_cast<std::int32_t>(decode_le32(src));
}

}  // namespace tapeimage

#endif  // TAPEIMAGE_LE32_H_
