// reelconv's file steps failing one at a time, as a failing disk would make
// them: each gives `reelconv: PATH: REASON` and exit status 1, and no output
// and no temporary file is left behind; an older file of that name stays as
// it was.
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelconv {
namespace {

using tapetest::fault;
using tapetest::folder_files;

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

class ReelconvFaults : public tapetest::fault_test {};

TEST_F(ReelconvFaults, EachFileStepThatFailsIsReportedAndLeavesNoOutput) {
  const auto made = run_in(REELCONV_PROGRAM, {"t.tap", "in.csw"}, {{"t.tap", kTape}}, nullptr);
  ASSERT_EQ(made.result.exit_code, 0) << made.result.err;
  const std::string csw = made.after.at("in.csw");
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
    const folder_files files = {{c.input, c.input == "t.tap" ? kTape : csw}, {"out.csw", kOlder}};
    const auto run = run_in(REELCONV_PROGRAM, {c.input, "out.csw"}, files, tapetest::inject(c.f));
    expect_failed(run, "reelconv: " + c.err + "\n", files, c.what);
  }
}

TEST_F(ReelconvFaults, EveryWriteOfEveryFormatThatFailsLeavesNothing) {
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
  const folder_files files = {{"t.tap", busy_tape(80000)}};
  const int most = tapetest::programs_launched() ? 2 : 100;
  for (const auto& way : ways) {
    const std::string out = way.back();
    const std::string what = way.front() + " " + out;
    const auto clean = run_in(REELCONV_PROGRAM, way, files, nullptr);
    ASSERT_EQ(clean.result.exit_code, 0) << what << ": " << clean.result.err;
    folder_files whole = files;
    whole[out] = clean.after.at(out);
    int n = 1;
    for (; n <= most; ++n) {
      const auto run =
          run_in(REELCONV_PROGRAM, way, files, tapetest::inject({"fwrite", n, ENOSPC}));
      const std::string at = what + ": write " + std::to_string(n);
      if (run.result.exit_code == 0) {
        expect_left(run, whole, at);
        break;
      }
      expect_failed(run, "reelconv: " + out + ": can't write: No space left on device\n", files,
                    at);
    }
    // At least the data and the header's count or length written after it.
    EXPECT_GE(n, 3) << what;
    if (most < 100) continue;
    EXPECT_LE(n, most) << what << ": still failing after " << most << " writes";
  }
}

TEST_F(ReelconvFaults, AWriteThatFailsWhileAZrleCswIsInflatedLeavesNothing) {
  // 3.2 MB of RLE bytes, three times what the inflating thread's queue
  // holds: each write fails while that thread waits for room, and it must
  // end.
  const auto made =
      run_in(REELCONV_PROGRAM, {"t.tap", "in.csw"}, {{"t.tap", busy_tape(800000)}}, nullptr);
  ASSERT_EQ(made.result.exit_code, 0) << made.result.err;
  const folder_files files = {{"in.csw", made.after.at("in.csw")}};
  for (int n = 1; n <= 3; ++n) {
    const auto run = run_in(REELCONV_PROGRAM, {"in.csw", "out.tap"}, files,
                            tapetest::inject({"fwrite", n, ENOSPC}));
    expect_failed(run, "reelconv: out.tap: can't write: No space left on device\n", files,
                  "write " + std::to_string(n));
  }
}

TEST_F(ReelconvFaults, TheCountsAboveAreAllThereAre) {
  // A call past the last of its kind never strikes: the run succeeds, so
  // the table above reached the last open, close, fclose and rename.
  const folder_files files = {{"t.tap", kTape}};
  const auto clean = run_in(REELCONV_PROGRAM, {"t.tap", "out.csw"}, files, nullptr);
  ASSERT_EQ(clean.result.exit_code, 0) << clean.result.err;
  for (const fault& f : std::vector<fault>{
           {"open", 2, EIO}, {"close", 2, EIO}, {"fclose", 2, EIO}, {"rename", 2, EIO}}) {
    const auto run = run_in(REELCONV_PROGRAM, {"t.tap", "out.csw"}, files, tapetest::inject(f));
    EXPECT_EQ(run.result.exit_code, 0) << f.call << ": " << run.result.err;
    expect_left(run, clean.after, f.call);
  }
}

}  // namespace
}  // namespace reelconv
