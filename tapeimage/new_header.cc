/*
 * Reads, checks, decodes and encodes the 40-byte new header. read_new_header takes 40 bytes from
 * the stream, tests length and then magic, and only then hands them to decode_new_header, which
 * reads each field from its fixed offset. encode_new_header writes the magic and the same offsets
 * back.
 */
#include "tapeimage/new_header.h"

#include <algorithm>

#include "tapeimage/le32.h"

namespace tapeimage {

namespace {

constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kProtectOffset = 26;
constexpr std::size_t kFormatOffset = 27;
constexpr std::size_t kFrequencyOffset = 28;
constexpr std::size_t kDataSizeOffset = 32;
constexpr std::size_t kPositionOffset = 36;

}  // namespace

read_status read_new_header(std::FILE* file, tape_header* header) {
  std::array<unsigned char, new_header_size> bytes{};
  // One request; a short count covers both end of file and a failed read, which are not told
  // apart.
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  // Length before magic: a short file is short even if it starts "TAPE".
  if (got < bytes.size()) return read_status::short_read;
  if (!has_new_magic(bytes)) return read_status::not_new;
  *header = decode_new_header(bytes);
  return read_status::ok;
}

bool has_new_magic(std::span<const unsigned char> bytes) {
  // The size test comes first so a span shorter than the magic is never read past its end.
  return bytes.size() >= new_magic.size() &&
         std::equal(new_magic.begin(), new_magic.end(), bytes.begin());
}

tape_header decode_new_header(std::span<const unsigned char, new_header_size> bytes) {
  const auto name_begin = bytes.begin() + kNameOffset;
  // The name stops at the first zero byte inside the 22-byte field; with none, all 22 bytes are
  // kept and the protect byte is never reached.
  const auto name_end = std::find(name_begin, name_begin + name_field_size, 0);
  tape_header header;
  header.name.assign(name_begin, name_end);
  header.protect = bytes[kProtectOffset];
  header.format = bytes[kFormatOffset];
  header.frequency = decode_le32_signed(&bytes[kFrequencyOffset]);
  header.data_size = decode_le32(&bytes[kDataSizeOffset]);
  header.position = decode_le32_signed(&bytes[kPositionOffset]);
  return header;
}

std::array<unsigned char, new_header_size> encode_new_header(const tape_header& header) {
  // Value-initialized, so a short name is padded with zero bytes.
  std::array<unsigned char, new_header_size> bytes{};
  std::copy(new_magic.begin(), new_magic.end(), bytes.begin());
  const std::size_t name_length = std::min(header.name.size(), name_field_size);
  for (std::size_t i = 0; i < name_length; ++i) {
    bytes[kNameOffset + i] = static_cast<unsigned char>(header.name[i]);
  }
  bytes[kProtectOffset] = header.protect;
  bytes[kFormatOffset] = header.format;
  encode_le32_signed(&bytes[kFrequencyOffset], header.frequency);
  encode_le32(&bytes[kDataSizeOffset], header.data_size);
  encode_le32_signed(&bytes[kPositionOffset], header.position);
  return bytes;
}

}  // namespace tapeimage
