// reelplay's file steps failing one at a time, as a failing disk would make
// them: each gives its reason and exit status 1, and no sound file is left
// behind; an older one of that name stays as it was.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelplay {
namespace {

using tapetest::fault;
using tapetest::folder_files;

const std::string kTape = tapetest::old_tape(8000, tapetest::patterned(1000));
const std::string kOlder = "an older sound file";

class ReelplayFaults : public tapetest::fault_test {};

TEST_F(ReelplayFaults, EachFileStepThatFailsIsReportedAndLeavesNoSoundFile) {
  const struct {
    const char* what;
    fault f;
    std::string err;  // after "reelplay: "
  } cases[] = {
      // The tape: open, look, read, close.
      {"open of the tape", {"open", 1, EACCES}, "t.tap: Permission denied"},
      {"look at the open tape", {"fstat", 1, EIO}, "t.tap: Input/output error"},
      {"read of the tape", {"read", 1, EIO}, "t.tap: Input/output error"},
      {"a later read of the tape", {"read", 2, EIO}, "t.tap: Input/output error"},
      {"tape cut short while read",
       {"read", 2, EIO, 100},
       "t.tap: the file ended early: it shrank while it was read"},
      {"close of the tape", {"close", 1, EIO}, "t.tap: Input/output error"},
      // The sound file: the temporary file, its mode, its writes, its
      // close, its rename.
      // Refused while an older file is there: the folder takes no new file.
      {"create of the sound file",
       {"fopen", 1, EACCES},
       "out.wav: the folder does not allow a new file; write elsewhere"},
      {"create on a full disk", {"fopen", 1, ENOSPC}, "out.wav: No space left on device"},
      {"mode of the sound file", {"fchmod", 1, EPERM}, "out.wav: Operation not permitted"},
      {"first write of the sound file", {"fwrite", 1, ENOSPC}, "out.wav: No space left on device"},
      {"a later write of the sound file",
       {"fwrite", 3, ENOSPC},
       "out.wav: No space left on device"},
      {"close of the sound file", {"fclose", 1, EIO}, "out.wav: Input/output error"},
      {"rename into place", {"rename", 1, EXDEV}, "out.wav: Invalid cross-device link"},
  };
  const folder_files files = {{"t.tap", kTape}, {"out.wav", kOlder}};
  for (const auto& c : cases) {
    const auto run = run_in(REELPLAY_PROGRAM, {"--bit-order", "msb", "t.tap", "out.wav"}, files,
                            tapetest::inject(c.f));
    expect_failed(run, "reelplay: " + c.err + "\n", files, c.what);
  }
}

TEST_F(ReelplayFaults, TheCountsAboveAreAllThereAre) {
  // A call past the last of its kind never strikes: the run succeeds, so
  // the table above reached the last open, close, fclose and rename.
  const std::vector<std::string> args = {"-q", "--bit-order", "msb", "t.tap", "out.wav"};
  const folder_files files = {{"t.tap", kTape}};
  const auto clean = run_in(REELPLAY_PROGRAM, args, files, nullptr);
  ASSERT_EQ(clean.result.exit_code, 0) << clean.result.err;
  for (const fault& f : std::vector<fault>{
           {"open", 2, EIO}, {"close", 2, EIO}, {"fclose", 2, EIO}, {"rename", 2, EIO}}) {
    const auto run = run_in(REELPLAY_PROGRAM, args, files, tapetest::inject(f));
    EXPECT_EQ(run.result.exit_code, 0) << f.call << ": " << run.result.err;
    expect_left(run, clean.after, f.call);
  }
}

}  // namespace
}  // namespace reelplay
