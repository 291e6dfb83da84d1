#include "testing/tapes.h"

#include "tapeimage/old_image.h"

namespace tapetest {

std::string new_tape(const tapeimage::tape_header& header, const std::string& stream) {
  const auto bytes = tapeimage::encode_new_header(header);
  return std::string(bytes.begin(), bytes.end()) + stream;
}

std::string old_tape(std::int32_t rate, const std::string& stream) {
  const auto bytes = tapeimage::encode_old_header(rate);
  return std::string(bytes.begin(), bytes.end()) + stream;
}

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
