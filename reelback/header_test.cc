// reelback on what is not a plain tape file, end to end: a frequency whose
// bytes read "TAPE" is refused, and names with control bytes can't reach a
// terminal. Named pipes and devices: testing/nonregular_input_test.cc.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(ReelbackSpecial, NeedsPosix) { GTEST_SKIP() << "pseudo-terminals are POSIX"; }
#else
#include <string>

#include "testing/support.h"
#include "testing/terminal.h"

namespace reelback {
namespace {

using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// A new tape named "A\ncheck    :ok\e[2K" (18 bytes), protect 0, format 0,
// 8 Hz, data size 8 bits, position 0, and one stream byte, written out.
const std::string kForgingTape(
    "TAPE"
    "A\ncheck    :ok\x1b[2K\0\0\0\0"
    "\x00\x00"
    "\x08\x00\x00\x00"
    "\x08\x00\x00\x00"
    "\x00\x00\x00\x00"
    "\x5a",
    41);

// The report on it, with the name as `name` shows it.
std::string report(const std::string& name) {
  return "filename :f.tap\n\nname     :" + name +
         "\nprotect  :off\nformat   :00\nfrequency:8 Hz\ndata size:00000008 bits\n"
         "position :0 bits\ndone !";
}

TEST(ReelbackSpecial, AFrequencyThatReadsTapeIsNotConverted) {
  // 1162887508 Hz is "TAPE" in little-endian bytes: converted, the file
  // would still pass for a new tape, and a second run would write 0 Hz.
  scratch_dir dir;
  const std::string tape(
      "TAPE"
      "M\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
      "\x00\x00"
      "TAPE"
      "\x10\x00\x00\x00"
      "\x00\x00\x00\x00"
      "\x12\x34",
      42);
  write_file(dir / "m.tap", tape);
  const auto result = run_program(REELBACK_PROGRAM, {.args = {"m.tap"}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out,
            "filename :m.tap\n\nname     :M\nprotect  :off\nformat   :00\n"
            "frequency:1162887508 Hz\ndata size:00000010 bits\nposition :0 bits\n"
            "file can't write\n");
  EXPECT_EQ(result.err,
            "reelback: m.tap: 1162887508 Hz would be written as TAPE, and the old tape would "
            "pass for a new one\n");
  EXPECT_TRUE(read_file(dir / "m.tap") == tape);
}

TEST(ReelbackSpecial, ControlBytesOfANameReachATerminalAsQuestionMarks) {
  const std::string converted = std::string("\x08\0\0\0", 4) + std::string(36, '\0') + "\x5a";
  {
    scratch_dir dir;
    write_file(dir / "f.tap", kForgingTape);
    const auto result = tapetest::run_in_terminal(REELBACK_PROGRAM, {"f.tap"}, dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, report("A?check    :ok?[2K"));
    EXPECT_TRUE(read_file(dir / "f.tap") == converted);
  }
  {
    // Through a pipe the bytes stay as they are, for scripts and files.
    scratch_dir dir;
    write_file(dir / "f.tap", kForgingTape);
    const auto result = run_program(REELBACK_PROGRAM, {.args = {"f.tap"}, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, report("A\ncheck    :ok\x1b[2K"));
    EXPECT_TRUE(read_file(dir / "f.tap") == converted);
  }
}

}  // namespace
}  // namespace reelback
#endif
