// reelback's file steps failing one at a time, as a failing disk would make
// them: each gives its message, its reason and exit status, and the file
// changes only by what a write let through.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "reelback/reelback.h"
#include "testing/fault_fixture.h"

namespace reelback {
namespace {

using tapetest::fault;

const std::string kReport =
    "filename :t.tap\n\nname     :ABC\nprotect  :on\nformat   :02\n"
    "frequency:44100 Hz\ndata size:00001000 bits\nposition :16 bits\n";

// t.tap before the run: a new header and a 1000-byte stream.
std::string new_tape() {
  const std::string header(
      "TAPE"
      "ABC\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
      "\x01\x02"
      "\x44\xac\x00\x00"
      "\x00\x10\x00\x00"
      "\x10\x00\x00\x00",
      40);
  std::string stream(1000, '\0');
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>(0x80 | (i % 127));
  return header + stream;
}

// t.tap after the first `bytes` bytes of the lead-in block reached it.
std::string partly_converted(std::size_t bytes) {
  const std::string block = std::string("\x44\xac\x00\x00", 4) + std::string(36, '\0');
  std::string file = new_tape();
  file.replace(0, bytes, block.substr(0, bytes));
  return file;
}

class ReelbackFaults : public tapetest::fault_test {};

TEST_F(ReelbackFaults, EachFileStepThatFailsIsReportedAndChangesNothingBeforeTheWrite) {
  const std::string before = new_tape();
  const std::string converted = partly_converted(40);
  const struct {
    const char* what;
    fault f;
    int exit_code;
    std::string out;
    std::string err;
    std::string after;
  } cases[] = {
      {"open for reading",
       {"open", 1, EACCES},
       1,
       "'t.tap' can't open\n",
       "Permission denied",
       before},
      {"length refused", {"fstat", 1, EIO}, 1, "file can't read\n", "Input/output error", before},
      {"read refused", {"read", 1, EIO}, 1, "file can't read\n", "Input/output error", before},
      {"file cut short after 20 bytes",
       {"read", 1, EIO, 20},
       1,
       "file can't read\n",
       "only 20 of its first 40 bytes could be read",
       before},
      {"close after reading",
       {"close", 1, EIO},
       1,
       "file can't read\n",
       "Input/output error",
       before},
      {"open for update",
       {"open", 2, EROFS},
       1,
       kReport + "file can't write\n",
       "Read-only file system",
       before},
      {"length before the update",
       {"fstat", 2, EIO},
       1,
       kReport + "file can't write\n",
       "Input/output error",
       before},
      {"write refused",
       {"write", 1, ENOSPC},
       1,
       kReport + "write error\n",
       "No space left on device",
       before},
      // A write that moved some bytes is followed by one for the rest.
      {"write cut after 10 bytes", {"write", 1, EIO, 10}, 0, kReport + "done !", "", converted},
      {"close after writing",
       {"close", 2, EIO},
       1,
       kReport + "write error\n",
       "Input/output error",
       converted},
      // Proves the counts above: two opens, two closes, one write.
      {"an open that never comes", {"open", 3, EIO}, 0, kReport + "done !", "", converted},
      {"a close that never comes", {"close", 3, EIO}, 0, kReport + "done !", "", converted},
      {"a write that never comes", {"write", 2, EIO}, 0, kReport + "done !", "", converted},
      // reelback makes no stdio calls on files.
      {"no fopen", {"fopen", 1, EIO}, 0, kReport + "done !", "", converted},
  };
  for (const auto& c : cases) {
    const auto run =
        run_in(REELBACK_PROGRAM, {"t.tap"}, {{"t.tap", before}}, tapetest::inject(c.f));
    EXPECT_EQ(run.result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(run.result.out, c.out) << c.what;
    EXPECT_EQ(run.result.err, c.err.empty() ? "" : "reelback: t.tap: " + c.err + "\n") << c.what;
    expect_left(run, {{"t.tap", c.after}}, c.what);
  }
}

}  // namespace
}  // namespace reelback
