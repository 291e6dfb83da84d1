// reelview under a file-size limit: a picture cut off part-way leaves
// nothing, and an older file of that name stays as it was.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelview {
namespace {

using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ReelviewProgramLimit, ACutOffPictureLeavesNothing) {
  if (const auto why = tapetest::file_size_limit_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Random-looking bytes make a picture of more than 20 KB; the limit stops
  // it at 8 KB, whether or not an older picture of that name is there.
  std::string stream;
  for (int i = 0; i < 50000; ++i) stream += static_cast<char>((i * 7919) >> 3);
  const std::string tape = tapetest::old_tape(44100, stream);
  for (const char* output : {"t.svg", "t.html"}) {
    for (const bool old_output : {false, true}) {
      const std::string what = std::string(output) + (old_output ? " over an older one" : "");
      scratch_dir dir;
      write_file(dir / "t.tap", tape);
      if (old_output) write_file(dir / output, "an older picture");
      const auto result =
          run_program(REELVIEW_PROGRAM, {.args = {"t.tap", output},
                                         .cwd = dir.path(),
                                         .in_child = tapetest::limit_file_size(8192)});
      EXPECT_EQ(result.exit_code, 1) << what;
      EXPECT_EQ(result.out, "") << what;
      EXPECT_EQ(result.err, std::string("reelview: ") + output + ": File too large\n") << what;
      if (old_output) {
        EXPECT_EQ(sorted(listing(dir.path())), sorted({"t.tap", output})) << what;
        EXPECT_EQ(read_file(dir / output), "an older picture") << what;
      } else {
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"}) << what;
      }
    }
  }
}

}  // namespace
}  // namespace reelview
