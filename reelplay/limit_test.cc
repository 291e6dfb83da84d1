// reelplay under a file-size limit: a write cut off part-way leaves
// nothing, and an older sound file of that name stays as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"
#include "testing/tapes.h"

namespace reelplay {
namespace {

using tapetest::folder_files;

// An old tape at 44100 Hz: the rate, then the stream.
std::string old_tape(const std::string& stream) { return std::string("\x44\xac\0\0", 4) + stream; }

class ReelplayProgramLimit : public tapetest::limit_test {};

TEST_F(ReelplayProgramLimit, ACutOffWriteLeavesNothing) {
  // 200000 bytes of stream make a 3.2 MB WAV; the limit stops it at 1 MB,
  // whether or not an older sound file of that name is there.
  const std::string tape = old_tape(std::string(200000, '\x5a'));
  for (const bool old_output : {false, true}) {
    folder_files files = {{"t.tap", tape}};
    if (old_output) files["t.wav"] = "an older sound file";
    const auto run = run_in(REELPLAY_PROGRAM, {"t.tap"}, files, tapetest::limit_file_size(1000000));
    expect_failed(run, "reelplay: t.wav: File too large\n", files,
                  old_output ? "over an older sound file" : "");
  }
}

}  // namespace
}  // namespace reelplay
