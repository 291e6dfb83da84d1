// blankreel's file steps failing one at a time, as a failing disk would make
// them: each gives its message, its reason and exit status, and leaves the
// older tape as it was, never a cut-off one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blankreel/replace_fixture_testutil.h"
#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"
#include "testing/unprivileged.h"

namespace blankreel {
namespace {

namespace fs = std::filesystem;
using tapetest::fault;
using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;

// 8 Hz for 1000 minutes: 60000 stream bytes, so the file is written by
// fwrite call 1 (the header), calls 2 to 235 (234 blocks of 256 bytes) and
// call 236 (the last 96 bytes).
const std::string kInput = "8 1000";
const std::string kSummary =
    "Sampling rate (Hz)?Size (minits) ?"
    "Sampling rate 8:Size ea60(1000 min.):filename 'C1000.tap'\n";

TEST(BlankreelFaults, EachFileStepThatFailsIsReportedAndKeepsTheOlderTape) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string tape = std::string("\x08\0\0\0", 4) + std::string(60000, '\0');
  const std::string cant_create = "'C1000.tap' can't create\n";
  const std::string write_error = "write error\n";
  const struct {
    const char* what;
    fault f;
    int exit_code;
    std::string message;  // after the summary line
    std::string reason;   // on standard error, after "blankreel: C1000.tap: "
    std::string left;     // what C1000.tap holds afterwards
  } cases[] = {
      {"temporary file: out of descriptors",
       {"fopen", 1, EMFILE},
       1,
       cant_create,
       "Too many open files",
       kOlderTape},
      {"temporary file: no room for a name",
       {"fopen", 1, ENOSPC},
       1,
       cant_create,
       "No space left on device",
       kOlderTape},
      // A folder that refuses new files: the writable tape is written in place.
      {"temporary file refused", {"fopen", 1, EACCES}, 0, "", "", tape},
      {"old tape's mode can't be kept",
       {"fchmod", 1, EPERM},
       1,
       cant_create,
       "Operation not permitted",
       kOlderTape},
      // Only root may give a file away: the owner is kept where allowed.
      {"old tape's owner can't be kept", {"fchown", 1, EPERM}, 0, "", "", tape},
      {"header refused",
       {"fwrite", 1, ENOSPC},
       1,
       write_error,
       "No space left on device",
       kOlderTape},
      {"header cut after 2 bytes",
       {"fwrite", 1, ENOSPC, 2},
       1,
       write_error,
       "No space left on device",
       kOlderTape},
      {"first stream block refused",
       {"fwrite", 2, EIO},
       1,
       write_error,
       "Input/output error",
       kOlderTape},
      {"a middle block cut in half",
       {"fwrite", 100, ENOSPC, 128},
       1,
       write_error,
       "No space left on device",
       kOlderTape},
      {"last whole block refused",
       {"fwrite", 235, EDQUOT},
       1,
       write_error,
       "Disk quota exceeded",
       kOlderTape},
      {"last piece cut short",
       {"fwrite", 236, ENOSPC, 95},
       1,
       write_error,
       "No space left on device",
       kOlderTape},
      {"close: the last flush fails",
       {"fclose", 1, ENOSPC},
       1,
       write_error,
       "No space left on device",
       kOlderTape},
      {"close: I/O error", {"fclose", 1, EIO}, 1, write_error, "Input/output error", kOlderTape},
      {"rename refused",
       {"rename", 1, EBUSY},
       1,
       write_error,
       "Device or resource busy",
       kOlderTape},
      // Prove the counts above: no 237th write, no second close or rename.
      {"a write that never comes", {"fwrite", 237, EIO}, 0, "", "", tape},
      {"a close that never comes", {"fclose", 2, EIO}, 0, "", "", tape},
      {"a rename that never comes", {"rename", 2, EIO}, 0, "", "", tape},
      {"an open that never comes", {"open", 1, EIO}, 0, "", "", tape},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    tapetest::write_file(dir / "C1000.tap", kOlderTape);
    const auto result = run_program(
        BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = kInput, .in_child = tapetest::inject(c.f)});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.out, kSummary + c.message) << c.what;
    EXPECT_EQ(result.err, c.reason.empty() ? "" : "blankreel: C1000.tap: " + c.reason + "\n")
        << c.what;
    // No temporary file is left beside the tape.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1000.tap"}) << c.what;
    EXPECT_TRUE(read_file(dir / "C1000.tap") == c.left) << c.what;
  }
}

TEST(BlankreelFaults, ANewTapeThatFailsLeavesNothing) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* what;
    fault f;
    std::string message;
    std::string reason;
  } cases[] = {
      {"temporary file refused",
       {"fopen", 1, EACCES},
       "'C1000.tap' can't create\n",
       "Permission denied"},
      {"a block refused", {"fwrite", 50, ENOSPC}, "write error\n", "No space left on device"},
      {"rename refused", {"rename", 1, EIO}, "write error\n", "Input/output error"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const auto result = run_program(
        BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = kInput, .in_child = tapetest::inject(c.f)});
    EXPECT_EQ(result.exit_code, 1) << c.what;
    EXPECT_EQ(result.out, kSummary + c.message) << c.what;
    EXPECT_EQ(result.err, "blankreel: C1000.tap: " + c.reason + "\n") << c.what;
    EXPECT_TRUE(listing(dir.path()).empty()) << c.what;
  }
}

TEST(BlankreelFaults, AFailedCloseInPlaceLeavesTheTapeEmpty) {
  if (const auto why = tapetest::fault_injection_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The folder refuses new files, so C1.tap is written in place; its close
  // fails after its 60004 bytes went to the file. Kept, it could be cut off
  // anywhere and pass for a shorter tape: it must be left empty.
  const struct {
    const char* what;
    fault f;
    std::string reason;
  } cases[] = {
      {"the last flush fails", {"fclose", 1, ENOSPC}, "No space left on device"},
      {"a delayed write fails", {"fclose", 1, EIO}, "Input/output error"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    make_closed_folder_with_open_tape(dir);
    scratch_dir injector;
    const auto result = tapetest::run_unprivileged(
        BLANKREEL_PROGRAM, {.cwd = dir.path(),
                            .input = "8000 1",
                            .in_child = tapetest::inject_reachable(c.f, injector)});
    if (!result) GTEST_SKIP() << "can't run as an unprivileged user here";
    EXPECT_EQ(result->exit_code, 1) << c.what;
    EXPECT_EQ(result->out,
              "Sampling rate (Hz)?Size (minits) ?"
              "Sampling rate 8000:Size ea60(1 min.):filename 'C1.tap'\nwrite error\n")
        << c.what;
    EXPECT_EQ(tapetest::without_coverage_notes(result->err),
              "blankreel: C1.tap: " + c.reason + "\n")
        << c.what;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"}) << c.what;
    EXPECT_EQ(read_file(dir / "C1.tap").size(), 0u) << c.what;
  }
}

TEST(BlankreelFaults, UnreadableInputCountsAsAMissingNumber) {
  scratch_dir dir;
  fs::create_directory(dir / "in");
  const std::string in = (dir / "in").string();
  // Reading a folder fails, for root too.
  const auto result = run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .in_child = [in] {
                                                        const int fd = open(in.c_str(), O_RDONLY);
                                                        dup2(fd, 0);
                                                      }});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out,
            "Sampling rate (Hz)?sampling rate must be a whole number from 0 to 2147483647\n");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"in"});
}

}  // namespace
}  // namespace blankreel
