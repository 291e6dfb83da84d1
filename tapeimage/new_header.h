// The new tape image header, 40 bytes, all multi-byte fields little-endian:
//
//   offset size field
//    0      4   magic      "TAPE" (0x54 0x41 0x50 0x45)
//    4     22   name       text ending at the first zero byte, if any
//   26      1   protect    0 means off, anything else on
//   27      1   format     unsigned 8-bit code
//   28      4   frequency  signed 32-bit, in Hz
//   32      4   data size  unsigned 32-bit, length of the stream in bits
//   36      4   position   signed 32-bit, in bits
//
// The sample stream follows from byte 40 to the end of the file.
#ifndef TAPEIMAGE_NEW_HEADER_H_
#define TAPEIMAGE_NEW_HEADER_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace tapeimage {

// Size in bytes of the new header.
inline constexpr std::size_t new_header_size = 40;

// Size in bytes of the name field.
inline constexpr std::size_t name_field_size = 22;

// The magic that opens every new header.
inline constexpr std::array<unsigned char, 4> new_magic{0x54, 0x41, 0x50, 0x45};

// A decoded new header; the magic is not kept.
struct tape_header {
  std::string name;             // bytes 4-25 up to the first zero byte
  std::uint8_t protect = 0;     // raw flag byte; on when not zero
  std::uint8_t format = 0;      // format code, shown but not interpreted
  std::int32_t frequency = 0;   // samples per second
  std::uint32_t data_size = 0;  // stream length in bits
  std::int32_t position = 0;    // a position in bits
};

// Outcome of read_new_header.
enum class read_status {
  ok,          // 40 bytes arrived and began with the magic
  short_read,  // fewer than 40 bytes arrived (short file or failed read)
  not_new,     // 40 bytes arrived but did not begin with the magic
};

// Reads up to 40 bytes in one request from the current position; on `ok`
// stores the decoded header in *header, otherwise leaves it untouched.
read_status read_new_header(std::FILE* file, tape_header* header);

// True if `bytes` begins with the exact magic (case matters).
bool has_new_magic(std::span<const unsigned char> bytes);

// Decodes a header whose magic has been checked.
tape_header decode_new_header(std::span<const unsigned char, new_header_size> bytes);

// Encodes `header` with the magic; a name longer than 22 bytes is cut, a
// shorter one padded with zero bytes.
std::array<unsigned char, new_header_size> encode_new_header(const tape_header& header);

}  // namespace tapeimage

#endif  // TAPEIMAGE_NEW_HEADER_H_
