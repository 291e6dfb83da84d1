// reelinfo on names with control bytes, end to end: they can't reach a
// terminal. Named pipes and devices: testing/nonregular_input_test.cc.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(ReelinfoSpecial, NeedsPosix) { GTEST_SKIP() << "pseudo-terminals are POSIX"; }
#else
#include <string>

#include "testing/support.h"
#include "testing/terminal.h"

namespace reelinfo {
namespace {

using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

TEST(ReelinfoSpecial, ControlBytesOfANameReachATerminalAsQuestionMarks) {
  scratch_dir dir;
  // A new tape named "A\ncheck    :ok\e[2K\x7f" (19 bytes), 8 Hz, data size 8
  // bits, and two stream bytes, so that the true check line says so.
  write_file(dir / "f.tap", std::string("TAPE"
                                        "A\ncheck    :ok\x1b[2K\x7f\0\0\0"
                                        "\x00\x00"
                                        "\x08\x00\x00\x00"
                                        "\x08\x00\x00\x00"
                                        "\x00\x00\x00\x00"
                                        "\x5a\x5a",
                                        42));
  const auto report = [](const std::string& name) {
    return "filename :f.tap\nlayout   :new TAP\nname     :" + name +
           "\nprotect  :off\nformat   :00\nfrequency:8 Hz\ndata size:00000008 bits\n"
           "position :0 bits\nstream   :2 bytes\nlength   :0:01.000\n"
           "check    :data size needs 1 bytes, the stream holds 2\n";
  };
  const auto shown = tapetest::run_in_terminal(REELINFO_PROGRAM, {"f.tap"}, dir.path());
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.out, report("A?check    :ok?[2K?"));

  // Through a pipe the bytes stay as they are, for scripts and files.
  const auto piped = run_program(REELINFO_PROGRAM, {.args = {"f.tap"}, .cwd = dir.path()});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out, report("A\ncheck    :ok\x1b[2K\x7f"));
}

}  // namespace
}  // namespace reelinfo
#endif
