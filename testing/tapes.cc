#include "testing/tapes.h"

namespace tapetest {

namespace {

// The four bytes of `value`, least significant first.
std::string le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xffu);
  return bytes;
}

}  // namespace

const std::string kAbcHeader = std::string("TAPEABC", 7) + std::string(19, '\0') +
                               std::string("\x01\x02\x44\xac\0\0\0\x10\0\0\x10\0\0\0", 14);

std::string new_tape(const tapeimage::tape_header& header, const std::string& stream) {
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
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(0x80 | (i * 7 % 127));
  return s;
}

std::vector<std::string> listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace tapetest
