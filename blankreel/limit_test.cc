// blankreel under a file-size limit, as a full disk stands for: the tape is
// refused whole, and no cut-off tape is left behind.
#include <string>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace blankreel {
namespace {

using tapetest::listing;
using tapetest::run_program;
using tapetest::scratch_dir;

const std::string kPrompts = "Sampling rate (Hz)?Size (minits) ?";

TEST(BlankreelLimit, FullDiskLeavesNoCutOffTape) {
  if (const auto why = tapetest::file_size_limit_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const unsigned long limit : {0ul, 2ul, 4ul, 100ul, 1000ul, 8192ul}) {
    scratch_dir dir;
    tapetest::write_file(dir / "C1000.tap", "an older tape");
    // A file-size limit stands in for a full disk; it holds for root too.
    const auto result = run_program(
        BLANKREEL_PROGRAM,
        {.cwd = dir.path(), .input = "8 1000", .in_child = tapetest::limit_file_size(limit)});
    EXPECT_EQ(result.exit_code, 1) << limit;
    EXPECT_EQ(result.out, kPrompts +
                              "Sampling rate 8:Size ea60(1000 min.):filename 'C1000.tap'\n"
                              "write error\n")
        << limit;
    EXPECT_TRUE(listing(dir.path()).empty()) << limit;
  }
}

TEST(BlankreelLimit, FullDiskPartWayThroughALongTapeLeavesNothing) {
  // A tape many stream buffers long, so the disk fills while the stream is
  // still being written (after some buffers reached the file), or only at
  // the last byte; the shorter tape above fits in one buffer.
  if (const auto why = tapetest::file_size_limit_unavailable(); !why.empty()) GTEST_SKIP() << why;
  for (const unsigned long limit : {300000ul, 1048576ul, 9922503ul}) {
    scratch_dir dir;
    const auto result = run_program(
        BLANKREEL_PROGRAM,
        {.cwd = dir.path(), .input = "44100 30", .in_child = tapetest::limit_file_size(limit)});
    EXPECT_EQ(result.exit_code, 1) << limit;
    EXPECT_EQ(result.out, kPrompts +
                              "Sampling rate 44100:Size 9767c4(30 min.):filename 'C30.tap'\n"
                              "write error\n")
        << limit;
    EXPECT_TRUE(listing(dir.path()).empty()) << limit;
  }
}

}  // namespace
}  // namespace blankreel
