// The Windows side of the test support's files: scratch folders by name and
// temporary files in the temporary folder.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace tapetest {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("tapetest-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "can't make a scratch folder in " << fs::temp_directory_path();
}

std::FILE* temp_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"tap", 0, name) == 0) {
    return nullptr;
  }
  // "D": deleted when closed.
  return _wfopen(name, L"w+bD");
}

}  // namespace tapetest
