// Telling a console on Windows: _isatty is true for any character device,
// the NUL device included, so the console itself is asked.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/terminal.h"

namespace cli {

bool is_terminal(std::FILE* stream) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void blank_error_line(int width) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(err, "\r", 1, &written, nullptr);
  for (int i = 0; i < width; ++i) WriteFile(err, " ", 1, &written, nullptr);
  WriteFile(err, "\r", 1, &written, nullptr);
}

}  // namespace cli
