/*
 * Runs a program as nobody when the test is root, or as the current user otherwise. The child's
 * in_child hook drops privileges and checks that the file can be run, exiting with kCannot on
 * failure, which the parent turns into nothing.
 */
#include "testing/unprivileged.h"

#include <grp.h>
#include <unistd.h>

namespace tapetest {

namespace {

constexpr unsigned kNobody = 65534;

}  // namespace

unsigned unprivileged_uid() { return geteuid() == 0 ? kNobody : geteuid(); }

unsigned unprivileged_gid() { return geteuid() == 0 ? kNobody : getegid(); }

std::optional<run_result> run_unprivileged(const std::filesystem::path& program,
                                           run_options options) {
  constexpr int kCannot = 99;
  const bool as_root = geteuid() == 0;
  scratch_dir bin;
  const std::filesystem::path runnable = as_root ? reachable_copy(program, bin) : program;
  const std::string runnable_path = runnable.string();
  const auto before = options.in_child;
  options.in_child = [as_root, runnable_path, before] {
    if (before) before();
    // Groups are set first, then the group id, then the user id: after setuid the process could no
    // longer change the others.
    if (as_root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(kCannot);
    }
    if (access(runnable_path.c_str(), X_OK) != 0) _exit(kCannot);
  };
  const run_result result = run_program(runnable, options);
  if (result.exit_code == kCannot || (as_root && result.exit_code == 127)) return std::nullopt;
  return result;
}

}  // namespace tapetest
