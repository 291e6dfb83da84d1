// File-size limits on POSIX systems: setrlimit in the child.
#include <sys/resource.h>

#include <csignal>

#include "testing/fault.h"

namespace tapetest {

std::string file_size_limit_unavailable() { return ""; }

std::function<void()> limit_file_size(unsigned long bytes) {
  return [bytes] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
}

}  // namespace tapetest
