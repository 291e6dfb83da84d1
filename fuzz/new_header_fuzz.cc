// Fuzz target: the new header reader on any bytes, read as a file.
//
// Checks: has_new_magic matches the first four bytes; the status follows
// from the length and the first four bytes alone; a refused header leaves
// the record untouched; an accepted one decodes alike from the stream and
// from the bytes, and re-encodes to the same 40 bytes, except that name
// bytes after the first zero byte come back as zero.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "fuzz/byte_stream.h"
#include "tapeimage/new_header.h"

using fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const bool magic = size >= 4 && data[0] == 'T' && data[1] == 'A' && data[2] == 'P' &&
                     data[3] == 'E';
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

  // The first 40 bytes with every name byte after the first zero made zero.
  std::array<unsigned char, tapeimage::new_header_size> expected{};
  std::copy(data, data + expected.size(), expected.begin());
  const auto name_begin = expected.begin() + 4;
  const auto name_end = name_begin + tapeimage::name_field_size;
  std::fill(std::find(name_begin, name_end, 0), name_end, 0);

  if (header.name.size() > tapeimage::name_field_size) fail("name longer than 22 bytes");
  if (header.name.find('\0') != std::string::npos) fail("name holds a zero byte");
  if (tapeimage::encode_new_header(header) != expected) fail("re-encoding differs");
  const std::span<const unsigned char, tapeimage::new_header_size> first(data, 40);
  const tapeimage::tape_header decoded = tapeimage::decode_new_header(first);
  if (decoded.name != header.name || decoded.protect != header.protect ||
      decoded.format != header.format || decoded.frequency != header.frequency ||
      decoded.data_size != header.data_size || decoded.position != header.position) {
    fail("decode_new_header disagrees with read_new_header");
  }
  return 0;
}
