// Fuzz target: the new header reader on any bytes, read as a file.
//
// Checks: has_new_magic matches the first four bytes; the status follows
// from the length and the first four bytes alone; a refused header leaves
// the record untouched; an accepted one holds each field as read here
// straight from the bytes at its offset (name: bytes 4-25 up to the first
// zero byte; protect: 26; format: 27; frequency: 28-31, position: 36-39,
// both signed; data size: 32-35; all little-endian), and so does
// decode_new_header on the same bytes; the encoder gives the 40 bytes back,
// except that name bytes after the first zero byte come back as zero.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "fuzz/byte_stream.h"
#include "tapeimage/new_header.h"

using fuzz::fail;

namespace {

// The little-endian 32-bit value at data[at..at+3].
std::uint32_t u32_at(const std::uint8_t* data, std::size_t at) {
  return std::uint32_t{data[at]} + (std::uint32_t{data[at + 1]} << 8) +
         (std::uint32_t{data[at + 2]} << 16) + (std::uint32_t{data[at + 3]} << 24);
}

// The same value read as two's complement.
std::int64_t s32_at(const std::uint8_t* data, std::size_t at) {
  const std::uint32_t u = u32_at(data, at);
  return u < 0x80000000u ? std::int64_t{u} : std::int64_t{u} - 0x100000000;
}

// What of `header` differs from the 40 bytes at `data`, or nullptr.
const char* field_mismatch(const tapeimage::tape_header& header, const std::uint8_t* data) {
  std::string name;
  for (std::size_t i = 4; i < 26 && data[i] != 0; ++i) name += static_cast<char>(data[i]);
  if (header.name != name) return "name differs from bytes 4-25";
  if (header.protect != data[26]) return "protect differs from byte 26";
  if (header.format != data[27]) return "format differs from byte 27";
  if (header.frequency != s32_at(data, 28)) return "frequency differs from bytes 28-31";
  if (header.data_size != u32_at(data, 32)) return "data size differs from bytes 32-35";
  if (header.position != s32_at(data, 36)) return "position differs from bytes 36-39";
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const bool magic =
      size >= 4 && data[0] == 'T' && data[1] == 'A' && data[2] == 'P' && data[3] == 'E';
  if (tapeimage::has_new_magic(bytes) != magic) fail("has_new_magic disagrees with the bytes");

  // The file arrives in pieces of 1 to 16 bytes, as the length decides.
  fuzz::byte_source source{data, size, 1 + size % 16};
  std::FILE* file = fuzz::open_bytes(&source);
  if (file == nullptr) return 0;
  tapeimage::tape_header header;
  header.name = "untouched";
  header.frequency = 12345;
  const tapeimage::read_status status = tapeimage::read_new_header(file, &header);
  std::fclose(file);

  if (size < tapeimage::new_header_size) {
    if (status != tapeimage::read_status::short_read) fail("fewer than 40 bytes not short_read");
  } else if (!magic) {
    if (status != tapeimage::read_status::not_new) fail("40 bytes without magic not not_new");
  } else if (status != tapeimage::read_status::ok) {
    fail("40 bytes with magic not ok");
  }
  if (status != tapeimage::read_status::ok) {
    if (header.name != "untouched" || header.frequency != 12345) fail("refused header changed");
    return 0;
  }

  if (const char* what = field_mismatch(header, data)) fail(what);
  const std::span<const unsigned char, tapeimage::new_header_size> first(data, 40);
  if (const char* what = field_mismatch(tapeimage::decode_new_header(first), data)) {
    fail(what);
  }

  // The first 40 bytes with every name byte after the first zero made zero.
  std::array<unsigned char, tapeimage::new_header_size> expected{};
  std::copy(data, data + expected.size(), expected.begin());
  const auto name_begin = expected.begin() + 4;
  const auto name_end = name_begin + tapeimage::name_field_size;
  std::fill(std::find(name_begin, name_end, 0), name_end, 0);
  if (tapeimage::encode_new_header(header) != expected) fail("re-encoding differs");
  return 0;
}
