// blankreel under a file-size limit, as a full disk stands for: the tape is
// refused whole, the older tape stays, and no cut-off tape is left behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "blankreel/replace_fixture_testutil.h"
#include "testing/unprivileged.h"
#endif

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
    // SIGXFSZ keeps its default action: the program must not die of it.
    const auto result = tapetest::run_program(
        BLANKREEL_PROGRAM,
        {.cwd = dir.path(), .input = c.input, .in_child = tapetest::limit_file_size(c.limit)});
    EXPECT_EQ(result.signal, 0) << c.input << ", " << c.limit;
    EXPECT_EQ(result.exit_code, 1) << c.input << ", " << c.limit;
    EXPECT_EQ(result.out, "Sampling rate (Hz)?Size (minits) ?" + c.summary + "write error\n")
        << c.input << ", " << c.limit;
    EXPECT_EQ(result.err, std::string("blankreel: ") + c.name + ": File too large\n")
        << c.input << ", " << c.limit;
    // The older tape is kept whole, and nothing else is left.
    EXPECT_EQ(tapetest::listing(dir.path()), std::vector<std::string>{c.name})
        << c.input << ", " << c.limit;
    EXPECT_EQ(tapetest::read_file(dir / c.name), "an older tape") << c.input << ", " << c.limit;
  }
}

#ifndef _WIN32
namespace fs = std::filesystem;
using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;

TEST(BlankreelLimit, FullDiskKeepsTheLinksAndTheirTarget) {
  scratch_dir dir;
  make_links(dir);
  const auto failed =
      run_program(BLANKREEL_PROGRAM,
                  {.cwd = dir.path(), .input = "8 1", .in_child = tapetest::limit_file_size(10)});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, kSummary8 + "write error\n");
  EXPECT_EQ(failed.err, "blankreel: C1.tap: File too large\n");
  EXPECT_TRUE(fs::is_symlink(dir / "C1.tap"));
  EXPECT_TRUE(fs::is_symlink(dir / "store" / "via.tap"));
  EXPECT_EQ(read_file(dir / "store" / "real.tap"), kOlderTape);
  EXPECT_EQ(listing(dir / "store").size(), 3u);
}

TEST(BlankreelLimit, FullDiskWhileWritingInPlaceLeavesAnEmptyFile) {
  // Written in place, a failure costs the older tape: it is left empty,
  // never cut off.
  scratch_dir dir;
  make_closed_folder_with_open_tape(dir);
  const auto result = tapetest::run_unprivileged(
      BLANKREEL_PROGRAM,
      {.cwd = dir.path(), .input = "8 1", .in_child = tapetest::limit_file_size(30)});
  if (!result) GTEST_SKIP() << "can't run as an unprivileged user here";
  EXPECT_EQ(result->exit_code, 1);
  EXPECT_EQ(result->out, kSummary8 + "write error\n");
  EXPECT_EQ(tapetest::without_coverage_notes(result->err), "blankreel: C1.tap: File too large\n");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"});
  EXPECT_EQ(read_file(dir / "C1.tap"), "");
}
#endif  // _WIN32

}  // namespace
}  // namespace blankreel
