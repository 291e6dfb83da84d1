// reelrecord's file steps failing one at a time, as a failing disk would
// make them: each gives its reason and exit status 1, and no tape is left
// behind; an older one of that name stays as it was.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelrecord {
namespace {

using tapetest::fault;
using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

const std::string kSound = tapetest::square_wav(8000, 8000);
const std::string kOlder = "an older tape";

TEST(ReelrecordFaults, EachFileStepThatFailsIsReportedAndLeavesNoTape) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* what;
    fault f;
    std::string err;  // after "reelrecord: "
  } cases[] = {
      // The sound file: open, look, read.
      {"open of the sound file", {"open", 1, EACCES}, "s.wav: Permission denied"},
      {"look at the open sound file", {"fstat", 1, EIO}, "s.wav: Input/output error"},
      // The tape: the temporary file, its mode, its writes, its close, its
      // rename.
      {"create of the tape",
       {"fopen", 1, EACCES},
       "s.tap: the folder does not allow a new file; write elsewhere"},
      {"create on a full disk", {"fopen", 1, ENOSPC}, "s.tap: No space left on device"},
      {"mode of the tape", {"fchmod", 1, EPERM}, "s.tap: Operation not permitted"},
      {"first write of the tape", {"fwrite", 1, ENOSPC}, "s.tap: No space left on device"},
      {"a later write of the tape", {"fwrite", 2, ENOSPC}, "s.tap: No space left on device"},
      {"close of the tape", {"fclose", 1, EIO}, "s.tap: Input/output error"},
      {"rename into place", {"rename", 1, EXDEV}, "s.tap: Invalid cross-device link"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "s.wav", kSound);
    write_file(dir / "s.tap", kOlder);
    const auto result =
        run_program(REELRECORD_PROGRAM,
                    {.args = {"s.wav"}, .cwd = dir.path(), .in_child = tapetest::inject(c.f)});
    EXPECT_EQ(result.exit_code, 1) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err, "reelrecord: " + c.err + "\n") << c.what;
    auto names = listing(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"s.tap", "s.wav"})) << c.what;
    EXPECT_EQ(read_file(dir / "s.tap"), kOlder) << c.what;
    EXPECT_EQ(read_file(dir / "s.wav"), kSound) << c.what;
  }
}

TEST(ReelrecordFaults, AFailedReadOfTheSoundIsNeverAShorterTape) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Whichever read fails, or brings only part of what was asked, the run
  // fails: no tape of the sound that came before it.
  for (const fault& f : std::vector<fault>{{"read", 1, EIO},
                                           {"read", 2, EIO},
                                           {"read", 3, EIO},
                                           {"read", 2, EIO, 1000},
                                           {"read", 3, EIO, 1000}}) {
    scratch_dir dir;
    write_file(dir / "s.wav", kSound);
    const auto result =
        run_program(REELRECORD_PROGRAM,
                    {.args = {"s.wav"}, .cwd = dir.path(), .in_child = tapetest::inject(f)});
    const std::string what = "read " + std::to_string(f.nth) + " pass " + std::to_string(f.pass);
    EXPECT_EQ(result.exit_code, 1) << what << ": " << result.out;
    EXPECT_EQ(result.err.substr(0, 19), "reelrecord: s.wav: ") << what << ": " << result.err;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"s.wav"}) << what;
  }
}

TEST(ReelrecordFaults, EveryFailedReadFailsTheRunHeaderIncluded) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // libsndfile takes a failed read for the end of the file, also while it
  // reads the header: each read of the sound in turn fails, and each such
  // run must fail, until the reads run out and the tape comes out whole.
  scratch_dir clean;
  write_file(clean / "s.wav", kSound);
  ASSERT_EQ(
      run_program(REELRECORD_PROGRAM, {.args = {"-q", "s.wav"}, .cwd = clean.path()}).exit_code, 0);
  const std::string tape = read_file(clean / "s.tap");
  int failed = 0;
  bool ran_out = false;
  for (int n = 1; n <= 60 && !ran_out; ++n) {
    scratch_dir dir;
    write_file(dir / "s.wav", kSound);
    const auto result =
        run_program(REELRECORD_PROGRAM, {.args = {"-q", "s.wav"},
                                         .cwd = dir.path(),
                                         .in_child = tapetest::inject({"read", n, EIO})});
    if (result.exit_code == 0) {
      ran_out = true;
      EXPECT_EQ(read_file(dir / "s.tap"), tape) << "read " << n;
      continue;
    }
    ++failed;
    EXPECT_EQ(result.exit_code, 1) << "read " << n;
    EXPECT_EQ(result.err, "reelrecord: s.wav: Input/output error\n") << "read " << n;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"s.wav"}) << "read " << n;
  }
  EXPECT_TRUE(ran_out);
  EXPECT_GE(failed, 3);
}

}  // namespace
}  // namespace reelrecord
