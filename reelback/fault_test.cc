// reelback's file steps failing one at a time, as a failing disk would make
// them: each gives its message and exit status, and the file changes only
// by what a write let through.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelback {
namespace {

using tapetest::fault;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

const std::string kReport =
    "filename :t.tap\n\nname     :ABC\nprotect  :on\nformat   :02\n"
    "frequency:44100 Hz\ndata size:00001000 bits\nposition :16 bits\n";

// t.tap before the run: a new header and a 1000-byte stream.
std::string new_tape() { return tapetest::kAbcHeader + tapetest::patterned(1000); }

// t.tap after the first `bytes` bytes of the lead-in block reached it.
std::string partly_converted(std::size_t bytes) {
  return tapetest::lead_in(44100).substr(0, bytes) + new_tape().substr(bytes);
}

TEST(ReelbackFaults, EachFileStepThatFailsIsReportedAndChangesNothingBeforeTheWrite) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string before = new_tape();
  const struct {
    const char* what;
    fault f;
    int exit_code;
    std::string out;
    std::string after;
  } cases[] = {
      {"open for reading", {"fopen", 1, EACCES}, 1, "'t.tap' can't open\n", before},
      {"read refused", {"fread", 1, EIO}, 1, "file can't read\n", before},
      {"read cut after 20 bytes", {"fread", 1, EIO, 20}, 1, "file can't read\n", before},
      {"close after reading", {"fclose", 1, EIO}, 1, "file can't read\n", before},
      {"open for update", {"fopen", 2, EROFS}, 1, kReport + "file can't write\n", before},
      {"write refused", {"fwrite", 1, ENOSPC}, 1, kReport + "write error\n", before},
      // What a write let through is not undone.
      {"write cut after 10 bytes",
       {"fwrite", 1, EIO, 10},
       1,
       kReport + "write error\n",
       partly_converted(10)},
      {"close after writing: the flush fails",
       {"fclose", 2, ENOSPC},
       1,
       kReport + "write error\n",
       before},
      // Proves the count above: there is no third close.
      {"a close that never comes", {"fclose", 3, EIO}, 0, kReport + "done !", partly_converted(40)},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    write_file(dir / "t.tap", before);
    const auto result =
        run_program(REELBACK_PROGRAM,
                    {.args = {"t.tap"}, .cwd = dir.path(), .in_child = tapetest::inject(c.f)});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_TRUE(read_file(dir / "t.tap") == c.after) << c.what;
  }
}

}  // namespace
}  // namespace reelback
