#include "cli/finish.h"

#include <cstdio>

#include "cli/exit_status.h"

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
  std::fprintf(stderr, "%s: %.*s: %.*s\n", program, static_cast<int>(path.size()), path.data(),
               static_cast<int>(reason.size()), reason.data());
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
