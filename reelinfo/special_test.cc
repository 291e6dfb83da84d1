// reelinfo on what is not a plain tape file, end to end: named pipes and
// devices are refused without waiting while the other files are reported,
// and names with control bytes can't reach a terminal.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(ReelinfoSpecial, NeedsPosix) {
  GTEST_SKIP() << "named pipes, devices and pseudo-terminals are POSIX";
}
#else
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testing/endless.h"
#include "testing/support.h"
#include "testing/terminal.h"

namespace reelinfo {
namespace {

namespace fs = std::filesystem;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

const std::string kOldTape = std::string("\x08\0\0\0", 4) + std::string(60, '\0');
const std::string kOldReport =
    "layout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\nlength   :1:00.000\n";

TEST(ReelinfoSpecial, PipesAndDevicesAreRefusedWithoutWaitingAndTheRestReported) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
  write_file(dir / "a.tap", kOldTape);
  write_file(dir / "b.tap", kOldTape);
  const struct {
    const char* path;
    std::function<void()> in_child;
  } cases[] = {
      {"p", tapetest::time_limit()},  // no writer: a plain open would wait for ever
      {"/dev/null", tapetest::time_limit()},
      {"/dev/zero", tapetest::time_limit()},
      {"/dev/stdin", tapetest::endless_input(kOldTape, kOldTape)},  // a pipe of tapes
  };
  for (const auto& c : cases) {
    const std::string path = c.path;
    const auto result =
        run_program(REELINFO_PROGRAM,
                    {.args = {"a.tap", path, "b.tap"}, .cwd = dir.path(), .in_child = c.in_child});
    EXPECT_EQ(result.signal, 0) << path << ": still running after 10 s";
    EXPECT_EQ(result.exit_code, 1) << path;
    EXPECT_EQ(result.out, "filename :a.tap\n" + kOldReport + "\n'" + path + "' can't open\n\n" +
                              "filename :b.tap\n" + kOldReport)
        << path;
    EXPECT_EQ(result.err, "reelinfo: " + path + ": not a regular file\n") << path;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "p"));
}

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
