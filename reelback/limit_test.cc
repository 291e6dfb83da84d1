// reelback under a file-size limit: a write cut short by the disk is
// reported, and what reached the file stays.
#include <string>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelback {
namespace {

using tapetest::read_file;

TEST(ReelbackLimit, AWriteCutShortByTheDiskKeepsWhatReachedTheFile) {
  if (const auto why = tapetest::file_size_limit_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string before = tapetest::kAbcHeader + tapetest::patterned(1000);
  // A file-size limit below the header's end lets the kernel take only the
  // first `limit` bytes of the block; it holds for root too. The program
  // meets SIGXFSZ's default action and must not die of it.
  for (const unsigned long limit : {0ul, 3ul, 10ul, 39ul}) {
    tapetest::scratch_dir dir;
    tapetest::write_file(dir / "t.tap", before);
    const auto result = tapetest::run_program(
        REELBACK_PROGRAM,
        {.args = {"t.tap"}, .cwd = dir.path(), .in_child = tapetest::limit_file_size(limit)});
    EXPECT_EQ(result.signal, 0) << limit;
    EXPECT_EQ(result.exit_code, 1) << limit;
    EXPECT_EQ(result.out,
              "filename :t.tap\n\nname     :ABC\nprotect  :on\nformat   :02\n"
              "frequency:44100 Hz\ndata size:00001000 bits\nposition :16 bits\nwrite error\n")
        << limit;
    EXPECT_EQ(result.err, "reelback: t.tap: File too large\n") << limit;
    EXPECT_TRUE(read_file(dir / "t.tap") ==
                tapetest::lead_in(44100).substr(0, limit) + before.substr(limit))
        << limit;
  }
}

}  // namespace
}  // namespace reelback
