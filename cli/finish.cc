#include "cli/finish.h"

#include <cstdio>
#include <string>

#include "cli/exit_status.h"
#include "cli/terminal.h"

namespace cli {

int finish(const char* program, int status) {
  // ferror catches an earlier write that failed even if the last flush worked.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: can't write standard output\n", program);
    return exit_failure;
  }
  return status;
}

void complain(const char* program, std::string_view path, std::string_view reason) {
  // On a terminal, control bytes of a name would move the cursor or worse:
  // they show as '?', as ls shows them.
  std::string shown(path);
  if (is_terminal(stderr)) {
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
  }
  std::fprintf(stderr, "%s: %s: %.*s\n", program, shown.c_str(), static_cast<int>(reason.size()),
               reason.data());
}

void complain_after(std::FILE* out, const char* program, std::string_view path,
                    std::string_view reason) {
  std::fflush(out);
  complain(program, path, reason);
}

int usage_error(const char* program, std::string_view message) {
  std::fprintf(stderr, "%s: %.*s\nTry '%s --help' for more information.\n", program,
               static_cast<int>(message.size()), message.data(), program);
  return exit_usage;
}

}  // namespace cli
