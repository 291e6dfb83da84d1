// reelrecord's file steps failing one at a time, as a failing disk would
// make them: each gives its reason and exit status 1, and no tape is left
// behind; an older one of that name stays as it was.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelrecord {
namespace {

using tapetest::fault;
using tapetest::folder_files;

const std::string kSound = tapetest::square_wav(8000, 8000);
const std::string kOlder = "an older tape";

class ReelrecordFaults : public tapetest::fault_test {};

TEST_F(ReelrecordFaults, EachFileStepThatFailsIsReportedAndLeavesNoTape) {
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
  const folder_files files = {{"s.wav", kSound}, {"s.tap", kOlder}};
  for (const auto& c : cases) {
    const auto run = run_in(REELRECORD_PROGRAM, {"s.wav"}, files, tapetest::inject(c.f));
    expect_failed(run, "reelrecord: " + c.err + "\n", files, c.what);
  }
}

TEST_F(ReelrecordFaults, AFailedReadOfTheSoundIsNeverAShorterTape) {
  // Whichever read fails, or brings only part of what was asked, the run
  // fails: no tape of the sound that came before it.
  const folder_files files = {{"s.wav", kSound}};
  for (const fault& f : std::vector<fault>{{"read", 1, EIO},
                                           {"read", 2, EIO},
                                           {"read", 3, EIO},
                                           {"read", 2, EIO, 1000},
                                           {"read", 3, EIO, 1000}}) {
    const auto run = run_in(REELRECORD_PROGRAM, {"s.wav"}, files, tapetest::inject(f));
    const std::string what = "read " + std::to_string(f.nth) + " pass " + std::to_string(f.pass);
    EXPECT_EQ(run.result.exit_code, 1) << what << ": " << run.result.out;
    EXPECT_EQ(run.result.err.substr(0, 19), "reelrecord: s.wav: ")
        << what << ": " << run.result.err;
    expect_left(run, files, what);
  }
}

TEST_F(ReelrecordFaults, EveryFailedReadFailsTheRunHeaderIncluded) {
  // libsndfile takes a failed read for the end of the file, also while it
  // reads the header: each read of the sound in turn fails, and each such
  // run must fail, until the reads run out and the tape comes out whole.
  const folder_files files = {{"s.wav", kSound}};
  const auto clean = run_in(REELRECORD_PROGRAM, {"-q", "s.wav"}, files, nullptr);
  ASSERT_EQ(clean.result.exit_code, 0) << clean.result.err;
  int failed = 0;
  bool ran_out = false;
  for (int n = 1; n <= 60 && !ran_out; ++n) {
    const auto run =
        run_in(REELRECORD_PROGRAM, {"-q", "s.wav"}, files, tapetest::inject({"read", n, EIO}));
    const std::string what = "read " + std::to_string(n);
    if (run.result.exit_code == 0) {
      ran_out = true;
      expect_left(run, clean.after, what);
      continue;
    }
    ++failed;
    expect_failed(run, "reelrecord: s.wav: Input/output error\n", files, what);
  }
  EXPECT_TRUE(ran_out);
  EXPECT_GE(failed, 3);
}

}  // namespace
}  // namespace reelrecord
