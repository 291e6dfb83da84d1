// reelinfo's file steps failing one at a time: each file that fails gets its
// one line, the others are still reported, and no file changes.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "testing/fault_fixture.h"

namespace reelinfo {
namespace {

using tapetest::fault;
using tapetest::folder_files;

const std::string kReportA =
    "filename :a.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\n"
    "length   :1:00.000\n";
const std::string kReportC =
    "filename :c.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\n"
    "length   :1:00.000\n";

class ReelinfoFaults : public tapetest::fault_test {};

TEST_F(ReelinfoFaults, AFailingStepSpoilsOnlyItsOwnFile) {
  const std::string tape = std::string("\x08\0\0\0", 4) + std::string(60, '\0');
  const struct {
    const char* what;
    fault f;  // strikes while b.tap, the second file, is read
    std::string b_line;
    std::string b_reason;
    int exit_code;
  } cases[] = {
      {"open", {"open", 2, EACCES}, "'b.tap' can't open\n", "Permission denied", 1},
      {"length", {"fstat", 2, EIO}, "'b.tap' can't read\n", "Input/output error", 1},
      {"read refused", {"read", 2, EIO}, "'b.tap' can't read\n", "Input/output error", 1},
      {"read cut short",
       {"read", 2, EIO, 3},
       "'b.tap' can't read\n",
       "only 3 of its first 40 bytes could be read",
       1},
      {"read cut after 20 bytes",
       {"read", 2, EIO, 20},
       "'b.tap' can't read\n",
       "only 20 of its first 40 bytes could be read",
       1},
      {"close", {"close", 2, EIO}, "'b.tap' can't read\n", "Input/output error", 1},
      // Proves the counts above: one open, length, read and close a file.
      {"a close that never comes",
       {"close", 4, EIO},
       "filename :b.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\n"
       "length   :1:00.000\n",
       "",
       0},
      {"a read that never comes",
       {"read", 4, EIO},
       "filename :b.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\n"
       "length   :1:00.000\n",
       "",
       0},
  };
  const folder_files files = {{"a.tap", tape}, {"b.tap", tape}, {"c.tap", tape}};
  for (const auto& c : cases) {
    const auto run =
        run_in(REELINFO_PROGRAM, {"a.tap", "b.tap", "c.tap"}, files, tapetest::inject(c.f));
    EXPECT_EQ(run.result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.result.out, kReportA + "\n" + c.b_line + "\n" + kReportC) << c.what;
    EXPECT_EQ(run.result.err, c.b_reason.empty() ? "" : "reelinfo: b.tap: " + c.b_reason + "\n")
        << c.what;
    expect_left(run, files, c.what);
  }
}

}  // namespace
}  // namespace reelinfo
