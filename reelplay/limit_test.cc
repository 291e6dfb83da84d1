// reelplay under a file-size limit: a write cut off part-way leaves
// nothing, and an older sound file of that name stays as it was.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelplay {
namespace {

using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// An old tape at 44100 Hz: the rate, then the stream.
std::string old_tape(const std::string& stream) { return std::string("\x44\xac\0\0", 4) + stream; }

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ReelplayProgramLimit, ACutOffWriteLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit is a POSIX resource limit";
#else
  // 200000 bytes of stream make a 3.2 MB WAV; the limit stops it at 1 MB,
  // whether or not an older sound file of that name is there.
  const std::string tape = old_tape(std::string(200000, '\x5a'));
  for (const bool old_output : {false, true}) {
    scratch_dir dir;
    write_file(dir / "t.tap", tape);
    if (old_output) write_file(dir / "t.wav", "an older sound file");
    const auto result = run_program(
        REELPLAY_PROGRAM,
        {.args = {"t.tap"}, .cwd = dir.path(), .in_child = tapetest::limit_file_size(1000000)});
    EXPECT_EQ(result.exit_code, 1) << old_output;
    EXPECT_EQ(result.out, "") << old_output;
    EXPECT_EQ(result.err, "reelplay: t.wav: File too large\n") << old_output;
    if (old_output) {
      EXPECT_EQ(sorted(listing(dir.path())), sorted({"t.tap", "t.wav"}));
      EXPECT_EQ(read_file(dir / "t.wav"), "an older sound file");
    } else {
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});
    }
  }
#endif
}

}  // namespace
}  // namespace reelplay
