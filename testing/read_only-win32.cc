// Running a program on a read-only file, Windows: the file is held open by
// another process that shares it for reading only, so it can be read but not
// opened for writing, by administrators too (and under wine, which lets root
// write read-only files).
#include <windows.h>

#include "testing/read_only.h"

namespace tapetest {

namespace fs = std::filesystem;

std::optional<run_result> run_unable_to_write(const fs::path& program, const scratch_dir& dir,
                                              const std::string& file,
                                              const std::vector<std::string>& args) {
  const HANDLE holder = CreateFileW((dir / file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (holder == INVALID_HANDLE_VALUE) return std::nullopt;
  const run_result result = run_program(program, {.args = args, .cwd = dir.path()});
  CloseHandle(holder);
  return result;
}

}  // namespace tapetest
