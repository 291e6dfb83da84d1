// reelview's file steps failing one at a time, as a failing disk would make
// them: each gives its reason and exit status 1, and no picture is left
// behind; an older one of that name stays as it was. A recording cut short
// while it is read is no picture of a shorter recording.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelview {
namespace {

using tapetest::fault;
using tapetest::folder_files;

// 10 s at 8000 Hz of pulses of 10 samples, MSB first.
std::string square_tape() {
  const unsigned char period[5] = {0xff, 0xc0, 0x0f, 0xfc, 0x00};
  std::string stream;
  for (int i = 0; i < 10000; ++i) stream += static_cast<char>(period[i % 5]);
  return tapetest::old_tape(8000, stream);
}

const std::string kOlder = "an older picture";

class ReelviewFaults : public tapetest::fault_test {};

TEST_F(ReelviewFaults, EachFileStepThatFailsIsReportedAndLeavesNoPicture) {
  const struct {
    const char* what;
    const char* input;
    fault f;
    std::string err;  // after "reelview: "
  } cases[] = {
      // The tape: open, look, read, close.
      {"open of the tape", "t.tap", {"open", 1, EACCES}, "t.tap: Permission denied"},
      {"look at the open tape", "t.tap", {"fstat", 1, EIO}, "t.tap: Input/output error"},
      {"read of the tape's stream", "t.tap", {"read", 2, EIO}, "t.tap: Input/output error"},
      {"close of the tape", "t.tap", {"close", 1, EIO}, "t.tap: Input/output error"},
      // The recording: open.
      {"open of the recording", "s.wav", {"open", 2, EACCES}, "s.wav: Permission denied"},
      // The picture: the temporary file, its mode, its write, its close,
      // its rename.
      {"create of the picture",
       "t.tap",
       {"fopen", 1, EACCES},
       "t.svg: the folder does not allow a new file; write elsewhere"},
      {"create on a full disk", "t.tap", {"fopen", 1, ENOSPC}, "t.svg: No space left on device"},
      {"mode of the picture", "t.tap", {"fchmod", 1, EPERM}, "t.svg: Operation not permitted"},
      {"write of the picture", "t.tap", {"fwrite", 1, ENOSPC}, "t.svg: No space left on device"},
      {"close of the picture", "t.tap", {"fclose", 1, EIO}, "t.svg: Input/output error"},
      {"rename into place", "t.tap", {"rename", 1, EXDEV}, "t.svg: Invalid cross-device link"},
      {"write of a recording's picture",
       "s.wav",
       {"fwrite", 1, ENOSPC},
       "t.svg: No space left on device"},
  };
  const folder_files files = {
      {"t.tap", square_tape()}, {"s.wav", tapetest::square_wav(8000, 8000)}, {"t.svg", kOlder}};
  for (const auto& c : cases) {
    const auto run = run_in(REELVIEW_PROGRAM, {c.input, "t.svg"}, files, tapetest::inject(c.f));
    expect_failed(run, "reelview: " + c.err + "\n", files, c.what);
  }
}

TEST_F(ReelviewFaults, ARecordingCutShortWhileReadIsNoPicture) {
  // A read of the header that fails (libsndfile alone would take it for
  // the end of the file), or a read of the samples that brings only part
  // of what was asked (the file then seems to end: the 13th and 14th read
  // of the run, after libsndfile's reads of the header), fails the run,
  // which draws nothing.
  const struct {
    fault f;
    const char* err;  // after "reelview: s.wav: "
  } cases[] = {
      {{"read", 2, EIO}, "Input/output error"},
      {{"read", 9, EIO}, "Input/output error"},
      {{"read", 12, EIO}, "Input/output error"},
      {{"read", 13, EIO, 1000}, "cut off: the header promises 8000 frames, the file holds 0"},
      {{"read", 14, EIO, 1000}, "cut off: the header promises 8000 frames, the file holds 500"},
  };
  const folder_files files = {{"s.wav", tapetest::square_wav(8000, 8000)}};
  for (const auto& c : cases) {
    const fault& f = c.f;
    const auto run = run_in(REELVIEW_PROGRAM, {"s.wav"}, files, tapetest::inject(f));
    const std::string what = "read " + std::to_string(f.nth) + " pass " + std::to_string(f.pass);
    expect_failed(run, std::string("reelview: s.wav: ") + c.err + "\n", files, what);
  }
}

}  // namespace
}  // namespace reelview
