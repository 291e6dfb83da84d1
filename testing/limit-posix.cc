// File-size limits on POSIX systems: setrlimit in the child.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "testing/fault.h"
#include "testing/launcher.h"

namespace tapetest {

std::string file_size_limit_unavailable() { return ""; }

std::function<void()> limit_file_size(unsigned long bytes) {
  // The program meets the limit as it would outside the tests: SIGXFSZ as
  // the system delivers it, whatever this process does with it. valgrind,
  // as a launcher, writes files of its own before the program starts and
  // would die of the signal: there it is ignored for it (the runs without a
  // launcher check the program's own handling).
  const bool valgrind =
      !kLauncher.empty() && std::filesystem::path(kLauncher[0]).filename() == "valgrind";
  return [bytes, valgrind] {
    std::signal(SIGXFSZ, valgrind ? SIG_IGN : SIG_DFL);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
}

}  // namespace tapetest
