// The old tape image layout:
//
//   bytes 0-3   sampling rate, signed 32-bit little-endian, in Hz
//   bytes 4-    sample stream, one-bit samples, eight to a byte
//
// There is no magic, version, length or checksum: the stream runs to the
// end of the file. A blank (silent) stream is all zero bytes.
#ifndef TAPEIMAGE_OLD_IMAGE_H_
#define TAPEIMAGE_OLD_IMAGE_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

namespace tapeimage {

// Size in bytes of the old header.
inline constexpr std::size_t old_header_size = 4;

// Size in bytes of the one block every blank stream is written from.
inline constexpr std::size_t blank_block_size = 256;

// Returns the old header for `rate`: the rate as signed 32-bit little-endian.
std::array<unsigned char, old_header_size> encode_old_header(std::int32_t rate);

// Reads the rate from an old header: bytes 0-3 as signed 32-bit
// little-endian.
std::int32_t decode_old_header(std::span<const unsigned char, old_header_size> bytes);

// Writes the old header for `rate` at the current position; true if all 4
// bytes were accepted.
bool write_old_header(std::FILE* file, std::int32_t rate);

// Writes `count` zero bytes at the current position in pieces of at most
// 256 bytes; true if every byte was accepted. Stops at the first short write.
// No other thread may use `file` meanwhile: the pieces skip its lock where
// the C library allows.
bool write_blank_stream(std::FILE* file, std::uint32_t count);

// The shared all-zero block that write_blank_stream writes from.
const std::array<unsigned char, blank_block_size>& blank_block();

}  // namespace tapeimage

#endif  // TAPEIMAGE_OLD_IMAGE_H_
