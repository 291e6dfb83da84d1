// Running a program on a read-only file, POSIX: root may write a read-only
// file, so as root the child drops to an unprivileged user first, and runs a
// copy of the program that this user can reach wherever the build folder is.
#include <unistd.h>

#include "testing/read_only.h"

namespace tapetest {

namespace fs = std::filesystem;

std::optional<run_result> run_unable_to_write(const fs::path& program, const scratch_dir& dir,
                                              const std::string& /*file*/,
                                              const std::vector<std::string>& args) {
  constexpr int kCannot = 99;
  const bool as_root = geteuid() == 0;
  scratch_dir bin;
  const fs::path runnable = as_root ? reachable_copy(program, bin) : program;
  const std::string runnable_path = runnable.string();
  const run_result result =
      run_program(runnable, {.args = args, .cwd = dir.path(), .in_child = [as_root, runnable_path] {
                               if (as_root && (setgid(65534) != 0 || setuid(65534) != 0))
                                 _exit(kCannot);
                               if (access(runnable_path.c_str(), X_OK) != 0) _exit(kCannot);
                             }});
  if (result.exit_code == kCannot || (as_root && result.exit_code == 127)) return std::nullopt;
  return result;
}

}  // namespace tapetest
