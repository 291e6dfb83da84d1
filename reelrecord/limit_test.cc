// reelrecord under a file-size limit: a tape cut off part-way leaves
// nothing, and an older tape of that name stays as it was.
#include <string>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelrecord {
namespace {

using tapetest::folder_files;

class ReelrecordProgramLimit : public tapetest::limit_test {};

TEST_F(ReelrecordProgramLimit, ACutOffTapeLeavesNothing) {
  // A 6-second square wave at 48000 Hz recorded to a 3.5 MHz tape: a
  // 2.6 MB tape, which the limit stops at 1 MB (the sound file, 576 KB,
  // is only read).
  const std::string sound = tapetest::square_wav(48000, 48000 * 6);
  for (const bool old_tape : {false, true}) {
    folder_files files = {{"s.wav", sound}};
    if (old_tape) files["s.tap"] = "an older tape";
    const auto run = run_in(REELRECORD_PROGRAM, {"-r", "3500000", "s.wav"}, files,
                            tapetest::limit_file_size(1000000));
    expect_failed(run, "reelrecord: s.tap: File too large\n", files,
                  old_tape ? "over an older tape" : "");
  }
}

}  // namespace
}  // namespace reelrecord
