// The POSIX side of the test support's files: scratch folders from mkdtemp.
#include <stdlib.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace tapetest {

namespace fs = std::filesystem;

scratch_dir::scratch_dir() {
  std::string pattern = (fs::temp_directory_path() / "tapetest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "can't make a scratch folder from " << pattern;
  }
  path_ = pattern;
}

std::FILE* temp_file() { return std::tmpfile(); }

}  // namespace tapetest
