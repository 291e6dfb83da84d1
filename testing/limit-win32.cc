// File-size limits on Windows: there are none to set.
#include "testing/fault.h"

namespace tapetest {

std::string file_size_limit_unavailable() {
  return "a full disk is simulated with a POSIX file-size limit";
}

std::function<void()> limit_file_size(unsigned long) {
  return [] {};
}

}  // namespace tapetest
