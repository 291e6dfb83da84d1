// Telling a terminal on POSIX systems.
#include <unistd.h>

#include "cli/terminal.h"

namespace cli {

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// Uses write(2) on a static buffer only, discarding each result, in chunks of at most 64 blanks:
// width 150 writes 64, 64, then 22.
void blank_error_line(int width) {
  static const char kBlanks[] = "                                                                ";
  (void)!write(STDERR_FILENO, "\r", 1);
  for (int left = width; left > 0; left -= 64) {
    (void)!write(STDERR_FILENO, kBlanks, static_cast<std::size_t>(left < 64 ? left : 64));
  }
  (void)!write(STDERR_FILENO, "\r", 1);
}

}  // namespace cli
