// reelinfo's file steps failing one at a time: each file that fails gets its
// one line, the others are still reported, and no file changes.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelinfo {
namespace {

using tapetest::fault;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

const std::string kReportA =
    "filename :a.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\n"
    "length   :1:00.000\n";
const std::string kReportC =
    "filename :c.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\n"
    "length   :1:00.000\n";

TEST(ReelinfoFaults, AFailingStepSpoilsOnlyItsOwnFile) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string tape = tapetest::old_tape(8, std::string(60, '\0'));
  const std::string new_tape = tapetest::kAbcHeader + std::string(512, '\0');
  const struct {
    const char* what;
    std::string b;  // what b.tap holds
    fault f;        // strikes while b.tap, the second file, is read
    std::string b_line;
    int exit_code;
  } cases[] = {
      {"open", tape, {"fopen", 2, EACCES}, "'b.tap' can't open\n", 1},
      {"read refused", tape, {"fread", 2, EIO}, "'b.tap' can't read\n", 1},
      {"read cut short", tape, {"fread", 2, EIO, 3}, "'b.tap' can't read\n", 1},
      // Past the magic and the old header, short of the new header's fields.
      {"read of a new tape cut short", new_tape, {"fread", 2, EIO, 20}, "'b.tap' can't read\n", 1},
      {"close", tape, {"fclose", 2, EIO}, "'b.tap' can't read\n", 1},
      // Proves the counts above: one open, read and close a file.
      {"a close that never comes",
       tape,
       {"fclose", 4, EIO},
       "filename :b.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\n"
       "length   :1:00.000\n",
       0},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "a.tap", tape);
    write_file(dir / "b.tap", c.b);
    write_file(dir / "c.tap", tape);
    const auto result = run_program(REELINFO_PROGRAM, {.args = {"a.tap", "b.tap", "c.tap"},
                                                       .cwd = dir.path(),
                                                       .in_child = tapetest::inject(c.f)});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.out, kReportA + "\n" + c.b_line + "\n" + kReportC) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_TRUE(read_file(dir / "a.tap") == tape) << c.what;
    EXPECT_TRUE(read_file(dir / "b.tap") == c.b) << c.what;
    EXPECT_TRUE(read_file(dir / "c.tap") == tape) << c.what;
  }
}

}  // namespace
}  // namespace reelinfo
