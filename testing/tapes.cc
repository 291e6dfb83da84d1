/*
 * Builds test files as byte strings from fixed offsets: le32 and le16 write little-endian fields
 * that new_tape, old_tape and square_wav join in layout order, and lead_in reuses old_tape.
 * Nothing is kept between calls.
 */
#include "testing/tapes.h"

namespace tapetest {

namespace {

// The four bytes of `value`, least significant first.
std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  // Byte i takes bits 8i to 8i+7, so 0x12345678 becomes 78 56 34 12.
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
  return bytes;
}

// The two bytes of `value`, least significant first.
std::string le16(std::uint32_t value) {
  return {static_cast<char>(value & 0xffu), static_cast<char>((value >> 8) & 0xffu)};
}

}  // namespace

const std::string kAbcHeader = std::string("TAPEABC", 7) + std::string(19, '\0') +
                               std::string("\x01\x02\x44\xac\0\0\0\x10\0\0\x10\0\0\0", 14);

std::string new_tape(const tapeimage::tape_header& header, const std::string& stream) {
  // The name is cut, then zero-padded, to exactly 22 bytes, so the fields before the stream total
  // 40.
  std::string name = header.name.substr(0, 22);
  name.resize(22, '\0');
  return "TAPE" + name + static_cast<char>(header.protect) + static_cast<char>(header.format) +
         le32(static_cast<std::uint32_t>(header.frequency)) + le32(header.data_size) +
         le32(static_cast<std::uint32_t>(header.position)) + stream;
}

std::string old_tape(std::int32_t rate, const std::string& stream) {
  return le32(static_cast<std::uint32_t>(rate)) + stream;
}

std::string lead_in(std::int32_t frequency) { return old_tape(frequency, std::string(36, '\0')); }

std::string patterned(std::size_t size) {
  std::string s(size, '\0');
  // Bit 7 is always set, so no byte is zero. The value i*7 % 127 moves by 7 each step, so
  // neighbours differ: 0x80, 0x87, 0x8e.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(0x80 | (i * 7 % 127));
  return s;
}

std::string square_wav(std::uint32_t rate, std::uint32_t frames) {
  std::string data;
  // 0xe0c0 is -8000 as a signed 16-bit sample: frames 0-9 hold it and frames 10-19 hold 8000.
  for (std::uint32_t k = 0; k < frames; ++k) data += le16(k / 10 % 2 != 0 ? 8000 : 0xe0c0);
  const auto size = static_cast<std::uint32_t>(data.size());
  // For example, 11 frames give 22 data bytes and a RIFF size of 36 + 22 = 58.
  return "RIFF" + le32(36 + size) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
         le32(rate * 2) + le16(2) + le16(16) + "data" + le32(size) + data;
}

std::vector<std::string> listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace tapetest
