// Little-endian integers of 2, 3 and 4 bytes, as CSW, TZX and PZX store
// them: byte 0 holds bits 0-7, byte 1 bits 8-15, and so on. Shifts and
// masks on unsigned char only, so the result is the same on any host.
#ifndef TAPEFILE_LE_H_
#define TAPEFILE_LE_H_

#include <cstddef>
#include <cstdint>

namespace tapefile {

// The unsigned value in src[0..bytes-1] (bytes 1 to 4).
inline std::uint32_t get_le(const unsigned char* src, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | src[i];
  return value;
}

// Stores the low `bytes` bytes of `value` into dst[0..bytes-1].
inline void put_le(unsigned char* dst, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    dst[i] = static_cast<unsigned char>(value & 0xffu);
    value >>= 8;
  }
}

}  // namespace tapefile

#endif  // TAPEFILE_LE_H_
