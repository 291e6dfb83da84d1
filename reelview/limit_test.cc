// reelview under a file-size limit: a picture cut off part-way leaves
// nothing, and an older file of that name stays as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelview {
namespace {

using tapetest::folder_files;

class ReelviewProgramLimit : public tapetest::limit_test {};

TEST_F(ReelviewProgramLimit, ACutOffPictureLeavesNothing) {
  // Random-looking bytes make a picture of more than 20 KB; the limit stops
  // it at 8 KB, whether or not an older picture of that name is there.
  std::string stream;
  for (int i = 0; i < 50000; ++i) stream += static_cast<char>((i * 7919) >> 3);
  const std::string tape = tapetest::old_tape(44100, stream);
  for (const char* output : {"t.svg", "t.html"}) {
    for (const bool old_output : {false, true}) {
      const std::string what = std::string(output) + (old_output ? " over an older one" : "");
      folder_files files = {{"t.tap", tape}};
      if (old_output) files[output] = "an older picture";
      const auto run =
          run_in(REELVIEW_PROGRAM, {"t.tap", output}, files, tapetest::limit_file_size(8192));
      expect_failed(run, std::string("reelview: ") + output + ": File too large\n", files, what);
    }
  }
}

}  // namespace
}  // namespace reelview
