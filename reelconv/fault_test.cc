// reelconv's file steps failing one at a time, as a failing disk would make
// them: each gives `reelconv: PATH: REASON` and exit status 1, and no output
// and no temporary file is left behind; an older file of that name stays as
// it was.
#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelconv {
namespace {

using tapetest::fault;
using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// `size` random bytes at 8000 Hz: 4 pulses a byte. 300000 make more RLE
// bytes than the Z-RLE writer hands its deflating thread at once.
std::string busy_tape(std::size_t size) {
  std::mt19937 random(24);
  std::string stream(size, '\0');
  for (auto& b : stream) b = static_cast<char>(random());
  return tapetest::old_tape(8000, stream);
}

const std::string kTape = busy_tape(300000);
const std::string kOlder = "an older file";

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Runs reelconv in `dir` with `args`, `f` striking in it.
tapetest::run_result conv(const scratch_dir& dir, std::vector<std::string> args, const fault& f) {
  return run_program(REELCONV_PROGRAM,
                     {.args = std::move(args), .cwd = dir.path(), .in_child = tapetest::inject(f)});
}

TEST(ReelconvFaults, EachFileStepThatFailsIsReportedAndLeavesNoOutput) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  scratch_dir source;
  write_file(source / "t.tap", kTape);
  ASSERT_EQ(
      run_program(REELCONV_PROGRAM, {.args = {"t.tap", "in.csw"}, .cwd = source.path()}).exit_code,
      0);
  const std::string csw = read_file(source / "in.csw");
  const struct {
    const char* what;
    std::string input;  // t.tap or in.csw
    fault f;
    std::string err;  // after "reelconv: "
  } cases[] = {
      // The input: open, look, read, close.
      {"open of the tape", "t.tap", {"open", 1, EACCES}, "t.tap: Permission denied"},
      {"look at the open tape", "t.tap", {"fstat", 1, EIO}, "t.tap: Input/output error"},
      {"read of the tape", "t.tap", {"read", 1, EIO}, "t.tap: Input/output error"},
      {"a later read of the tape", "t.tap", {"read", 3, EIO}, "t.tap: Input/output error"},
      {"tape cut short while read",
       "t.tap",
       {"read", 2, EIO, 100},
       "t.tap: the file ended early: it shrank while it was read"},
      {"close of the tape", "t.tap", {"close", 1, EIO}, "t.tap: Input/output error"},
      // A Z-RLE CSW's read failing inside the zlib stream is the disk's
      // fault, not the stream's.
      {"a later read of a CSW", "in.csw", {"read", 3, EIO}, "in.csw: Input/output error"},
      {"CSW cut short while read",
       "in.csw",
       {"read", 2, EIO, 100},
       "in.csw: the file ended early: it shrank while it was read"},
      // The output: the temporary file, its mode, its writes (the Z-RLE
      // data's on the deflating thread), its close, its rename.
      {"create of the output",
       "t.tap",
       {"fopen", 1, EACCES},
       "out.csw: the folder does not allow a new file; write elsewhere"},
      {"create on a full disk", "t.tap", {"fopen", 1, ENOSPC}, "out.csw: No space left on device"},
      {"mode of the output", "t.tap", {"fchmod", 1, EPERM}, "out.csw: Operation not permitted"},
      {"first write of the output",
       "t.tap",
       {"fwrite", 1, ENOSPC},
       "out.csw: can't write: No space left on device"},
      {"a later write of the output",
       "t.tap",
       {"fwrite", 3, EIO},
       "out.csw: can't write: Input/output error"},
      {"close of the output", "t.tap", {"fclose", 1, EIO}, "out.csw: Input/output error"},
      {"rename into place", "t.tap", {"rename", 1, EXDEV}, "out.csw: Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / c.input, c.input == "t.tap" ? kTape : csw);
    write_file(dir / "out.csw", kOlder);
    const auto result = conv(dir, {c.input, "out.csw"}, c.f);
    EXPECT_EQ(result.exit_code, 1) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err, "reelconv: " + c.err + "\n") << c.what;
    EXPECT_EQ(sorted(listing(dir.path())), sorted({c.input, "out.csw"})) << c.what;
    EXPECT_EQ(read_file(dir / "out.csw"), kOlder) << c.what;
  }
}

TEST(ReelconvFaults, EveryWriteOfEveryFormatThatFailsLeavesNothing) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Each write in turn fails, until one past the last: that run succeeds
  // and writes what a run with no fault writes, so no failed write was
  // taken for a good one. Under a launcher (valgrind, qemu), the first
  // two writes only.
  const std::vector<std::vector<std::string>> ways = {
      {"t.tap", "out.csw"}, {"--compression", "rle", "t.tap", "out.csw"},
      {"t.tap", "out.tzx"}, {"--tzx-block", "csw", "t.tap", "out.tzx"},
      {"t.tap", "out.pzx"}, {"--layout", "new", "t.tap", "out.tap"},
  };
  // 80000 bytes: a few 64 KiB writes in every format.
  const std::string tape = busy_tape(80000);
  const int most = tapetest::programs_launched() ? 2 : 100;
  for (const auto& way : ways) {
    const std::string out = way.back();
    const std::string what = way.front() + " " + out;
    scratch_dir clean;
    write_file(clean / "t.tap", tape);
    ASSERT_EQ(run_program(REELCONV_PROGRAM, {.args = way, .cwd = clean.path()}).exit_code, 0);
    const std::string whole = read_file(clean / out);
    int n = 1;
    for (; n <= most; ++n) {
      scratch_dir dir;
      write_file(dir / "t.tap", tape);
      const auto result = conv(dir, way, {"fwrite", n, ENOSPC});
      if (result.exit_code == 0) {
        EXPECT_TRUE(read_file(dir / out) == whole) << what << ": write " << n;
        break;
      }
      EXPECT_EQ(result.exit_code, 1) << what << ": write " << n;
      EXPECT_EQ(result.err, "reelconv: " + out + ": can't write: No space left on device\n")
          << what << ": write " << n;
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"}) << what << ": write " << n;
    }
    // At least the data and the header's count or length written after it.
    EXPECT_GE(n, 3) << what;
    if (most < 100) continue;
    EXPECT_LE(n, most) << what << ": still failing after " << most << " writes";
  }
}

TEST(ReelconvFaults, AWriteThatFailsWhileAZrleCswIsInflatedLeavesNothing) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // 3.2 MB of RLE bytes, three times what the inflating thread's queue
  // holds: each write fails while that thread waits for room, and it must
  // end.
  scratch_dir source;
  write_file(source / "t.tap", busy_tape(800000));
  ASSERT_EQ(
      run_program(REELCONV_PROGRAM, {.args = {"t.tap", "in.csw"}, .cwd = source.path()}).exit_code,
      0);
  const std::string csw = read_file(source / "in.csw");
  for (int n = 1; n <= 3; ++n) {
    scratch_dir dir;
    write_file(dir / "in.csw", csw);
    const auto result = conv(dir, {"in.csw", "out.tap"}, {"fwrite", n, ENOSPC});
    EXPECT_EQ(result.exit_code, 1) << n;
    EXPECT_EQ(result.err, "reelconv: out.tap: can't write: No space left on device\n") << n;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in.csw"}) << n;
  }
}

TEST(ReelconvFaults, TheCountsAboveAreAllThereAre) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // A call past the last of its kind never strikes: the run succeeds, so
  // the table above reached the last open, close, fclose and rename.
  for (const fault& f : std::vector<fault>{
           {"open", 2, EIO}, {"close", 2, EIO}, {"fclose", 2, EIO}, {"rename", 2, EIO}}) {
    scratch_dir dir;
    write_file(dir / "t.tap", kTape);
    const auto result = conv(dir, {"t.tap", "out.csw"}, f);
    EXPECT_EQ(result.exit_code, 0) << f.call << ": " << result.err;
    EXPECT_EQ(sorted(listing(dir.path())), sorted({"out.csw", "t.tap"})) << f.call;
  }
}

}  // namespace
}  // namespace reelconv
