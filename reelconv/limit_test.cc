// reelconv under a file-size limit, a full disk's stand-in that root can't
// pass: a write cut off part-way, in any format, leaves nothing, and an
// older file of that name stays as it was.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelconv {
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

TEST(ReelconvLimit, ACutOffWriteLeavesNothing) {
  if (const auto why = tapetest::file_size_limit_unavailable(); !why.empty()) GTEST_SKIP() << why;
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
      scratch_dir dir;
      write_file(dir / "t.tap", tape);
      if (old_output) write_file(dir / out, "an older file");
      const auto result = run_program(
          REELCONV_PROGRAM,
          {.args = way, .cwd = dir.path(), .in_child = tapetest::limit_file_size(100000)});
      EXPECT_EQ(result.exit_code, 1) << what;
      EXPECT_EQ(result.out, "") << what;
      EXPECT_EQ(result.err, "reelconv: " + out + ": can't write: File too large\n") << what;
      if (old_output) {
        EXPECT_EQ(sorted(listing(dir.path())), sorted({"t.tap", out})) << what;
        EXPECT_EQ(read_file(dir / out), "an older file") << what;
      } else {
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"}) << what;
      }
    }
  }
}

}  // namespace
}  // namespace reelconv
