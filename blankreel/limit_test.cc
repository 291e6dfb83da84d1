// blankreel under a file-size limit, as a full disk stands for: the tape is
// refused whole, and no cut-off tape is left behind.
#include <string>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace blankreel {
namespace {

TEST(BlankreelLimit, FullDiskLeavesNoCutOffTape) {
  if (const auto why = tapetest::file_size_limit_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string short_tape = "Sampling rate 8:Size ea60(1000 min.):filename 'C1000.tap'\n";
  const std::string long_tape = "Sampling rate 44100:Size 9767c4(30 min.):filename 'C30.tap'\n";
  const struct {
    const char* input;
    const char* name;
    const std::string& summary;
    unsigned long limit;  // the most bytes a file may hold
  } cases[] = {
      // A tape that fits in one stream buffer: the disk is full at once.
      {"8 1000", "C1000.tap", short_tape, 0},
      {"8 1000", "C1000.tap", short_tape, 2},
      {"8 1000", "C1000.tap", short_tape, 4},
      {"8 1000", "C1000.tap", short_tape, 100},
      {"8 1000", "C1000.tap", short_tape, 1000},
      {"8 1000", "C1000.tap", short_tape, 8192},
      // A tape many buffers long: the disk fills while the stream is still
      // being written (after some buffers reached the file), or only at the
      // last byte.
      {"44100 30", "C30.tap", long_tape, 300000},
      {"44100 30", "C30.tap", long_tape, 1048576},
      {"44100 30", "C30.tap", long_tape, 9922503},
  };
  for (const auto& c : cases) {
    tapetest::scratch_dir dir;
    tapetest::write_file(dir / c.name, "an older tape");
    // A file-size limit stands in for a full disk; it holds for root too.
    const auto result = tapetest::run_program(
        BLANKREEL_PROGRAM,
        {.cwd = dir.path(), .input = c.input, .in_child = tapetest::limit_file_size(c.limit)});
    EXPECT_EQ(result.exit_code, 1) << c.input << ", " << c.limit;
    EXPECT_EQ(result.out, "Sampling rate (Hz)?Size (minits) ?" + c.summary + "write error\n")
        << c.input << ", " << c.limit;
    EXPECT_TRUE(tapetest::listing(dir.path()).empty()) << c.input << ", " << c.limit;
  }
}

}  // namespace
}  // namespace blankreel
