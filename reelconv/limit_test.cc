// reelconv under a file-size limit, a full disk's stand-in that root can't
// pass: a write cut off part-way, in any format, leaves nothing, and an
// older file of that name stays as it was.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelconv {
namespace {

using tapetest::folder_files;

class ReelconvLimit : public tapetest::limit_test {};

TEST_F(ReelconvLimit, ACutOffWriteLeavesNothing) {
  // 300000 random bytes at 8000 Hz: 1.2 million pulses, over 300 kB in
  // every format; the limit stops each at 100 kB.
  std::mt19937 random(5);
  std::string stream(300000, '\0');
  for (auto& b : stream) b = static_cast<char>(random());
  const std::string tape = tapetest::old_tape(8000, stream);
  const std::vector<std::vector<std::string>> ways = {
      {"t.tap", "out.csw"}, {"--compression", "rle", "t.tap", "out.csw"},
      {"t.tap", "out.tzx"}, {"--tzx-block", "csw", "t.tap", "out.tzx"},
      {"t.tap", "out.pzx"}, {"--layout", "new", "t.tap", "out.tap"},
  };
  for (const auto& way : ways) {
    for (const bool old_output : {false, true}) {
      const std::string out = way.back();
      const std::string what = way.front() + " " + out + (old_output ? " over an older file" : "");
      folder_files files = {{"t.tap", tape}};
      if (old_output) files[out] = "an older file";
      const auto run = run_in(REELCONV_PROGRAM, way, files, tapetest::limit_file_size(100000));
      expect_failed(run, "reelconv: " + out + ": can't write: File too large\n", files, what);
    }
  }
}

}  // namespace
}  // namespace reelconv
