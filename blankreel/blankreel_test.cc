/*
 * Checks blankreel's byte-count arithmetic and file name directly, then runs the built program in
 * a fresh scratch folder per case, checking its exit code, both output streams and the folder's
 * contents byte for byte. An expected tape is the rate as four little-endian bytes followed by
 * zero bytes. A POSIX-only test answers the prompts through pipes one at a time, so each prompt
 * must arrive before the program reads.
 */
#include "blankreel/blankreel.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace blankreel {
namespace {

namespace fs = std::filesystem;
using tapetest::console_text;
using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;

// Neither prompt ends a line, so the two run together and the summary follows straight after the
// second.
const std::string kPrompts = "Sampling rate (Hz)?Size (minits) ?";

// The tape a run should leave: the rate's 4 bytes, then `stream` zero bytes.
std::string tape(const std::string& rate_bytes, std::size_t stream) {
  return rate_bytes + std::string(stream, '\0');
}

// The limit is tested as seconds > 4294967295 / hz: for 71582788 Hz that quotient is 60, so 60
// seconds pass, giving 4294967280 samples and 536870910 bytes; for 71582789 Hz it is 59, so one
// minute is refused.
TEST(StreamByteCount, IsExactUpTo32BitsOfSamplesAndRefusesMore) {
  const struct {
    std::int32_t rate, minutes;
    std::optional<std::uint32_t> bytes;
  } cases[] = {
      {8, 1, 60},
      {1, 1, 7},  // 60 samples: the last 4 are dropped
      {0, 2147483647, 0},
      {2147483647, 0, 0},
      {44100, 30, 9922500},
      {71582788, 1, 536870910},  // 4294967280 samples, the largest tape
      {1, 71582788, 536870910},
      {71582789, 1, std::nullopt},  // 4294967340 samples
      {2147483647, 1, std::nullopt},
      {2147483647, 2147483647, std::nullopt},  // far past 64 bits of product
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream_byte_count(c.rate, c.minutes), c.bytes) << c.rate << " Hz, " << c.minutes;
  }
}

TEST(TapeFileName, CarriesTheMinutes) {
  EXPECT_EQ(tape_file_name(30), "C30.tap");
  EXPECT_EQ(tape_file_name(0), "C0.tap");
  EXPECT_EQ(tape_file_name(2147483647), "C2147483647.tap");
}

// The summary prints the byte count in hexadecimal (60 is 3c, 9922500 is 9767c4). Any white space
// separates the answers, and "+010" then "-0" read as 10 Hz for 0 minutes, a four-byte tape with
// no stream.
TEST(BlankreelProgram, MakesExactTapes) {
  const struct {
    const char* input;
    const char* summary;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"8\n1\n", "Sampling rate 8:Size 3c(1 min.):filename 'C1.tap'\n", "C1.tap",
       tape(std::string("\x08\0\0\0", 4), 60)},
      {"1 1", "Sampling rate 1:Size 7(1 min.):filename 'C1.tap'\n", "C1.tap",
       tape(std::string("\x01\0\0\0", 4), 7)},
      {"44100\n0\n", "Sampling rate 44100:Size 0(0 min.):filename 'C0.tap'\n", "C0.tap",
       std::string("\x44\xac\0\0", 4)},
      {"0\n30\n", "Sampling rate 0:Size 0(30 min.):filename 'C30.tap'\n", "C30.tap",
       std::string(4, '\0')},
      // 60 blocks of 256 bytes and nothing left over.
      {"2048 1\n", "Sampling rate 2048:Size 3c00(1 min.):filename 'C1.tap'\n", "C1.tap",
       tape(std::string("\x00\x08\0\0", 4), 15360)},
      {"\n  +010\n\n\t-0", "Sampling rate 10:Size 0(0 min.):filename 'C0.tap'\n", "C0.tap",
       std::string("\x0a\0\0\0", 4)},
      {"44100 30\n", "Sampling rate 44100:Size 9767c4(30 min.):filename 'C30.tap'\n", "C30.tap",
       tape(std::string("\x44\xac\0\0", 4), 9922500)},
      // Rates whose bytes are CR LF, LF CR and the DOS end-of-file mark stay
      // exact: the tape is binary whatever the console's line ends.
      {"2573\r\n1\r\n", "Sampling rate 2573:Size 4b61(1 min.):filename 'C1.tap'\n", "C1.tap",
       tape(std::string("\x0d\x0a\0\0", 4), 19297)},
      {"3338 0", "Sampling rate 3338:Size 0(0 min.):filename 'C0.tap'\n", "C0.tap",
       std::string("\x0a\x0d\0\0", 4)},
      {"26 0", "Sampling rate 26:Size 0(0 min.):filename 'C0.tap'\n", "C0.tap",
       std::string("\x1a\0\0\0", 4)},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const auto result = run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = c.input});
    EXPECT_EQ(result.exit_code, 0) << c.input;
    EXPECT_EQ(result.out, console_text(kPrompts + c.summary)) << c.input;
    EXPECT_EQ(result.err, "") << c.input;
    // Exactly one name proves that no temporary or second file is left beside the tape.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{c.name}) << c.input;
    // EXPECT_EQ would print both strings when they differ, up to 9922504 bytes each; inside
    // EXPECT_TRUE only the input is printed.
    EXPECT_TRUE(read_file(dir / c.name) == c.bytes) << c.input;
  }
}

// Each refusal exits with 1 before any file exists: end of input, a non-digit in the token, a
// negative other than zero, 2147483648, or more than 4294967295 samples.
TEST(BlankreelProgram, RefusesBadNumbersAndOverlongTapesWithoutMakingAFile) {
  const std::string rate_error = "sampling rate must be a whole number from 0 to 2147483647\n";
  const std::string size_error = "size must be a whole number of minutes from 0 to 2147483647\n";
  const struct {
    const char* input;
    std::string out;
  } cases[] = {
      {"", "Sampling rate (Hz)?" + rate_error},
      {"\n\n", "Sampling rate (Hz)?" + rate_error},
      {"abc 1", "Sampling rate (Hz)?" + rate_error},
      {"8x 1", "Sampling rate (Hz)?" + rate_error},
      {"-1 1", "Sampling rate (Hz)?" + rate_error},
      {"2147483648 1", "Sampling rate (Hz)?" + rate_error},
      {"8", kPrompts + size_error},
      {"8\n", kPrompts + size_error},
      {"8 -1", kPrompts + size_error},
      {"8 1.5", kPrompts + size_error},
      {"8 99999999999", kPrompts + size_error},
      {"71582789 1",
       kPrompts + "tape too long: 71582789 Hz for 1 min. is more than 4294967295 samples\n"},
      {"2147483647 2147483647",
       kPrompts +
           "tape too long: 2147483647 Hz for 2147483647 min. is more than 4294967295 samples\n"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const auto result = run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = c.input});
    EXPECT_EQ(result.exit_code, 1) << c.input;
    EXPECT_EQ(result.out, console_text(c.out)) << c.input;
    EXPECT_TRUE(listing(dir.path()).empty()) << c.input;
  }
}

TEST(BlankreelProgram, IgnoresArguments) {
  scratch_dir dir;
  // The program takes no arguments: neither "--help" nor the name C9.tap changes the dialogue or
  // the tape.
  const auto result = run_program(
      BLANKREEL_PROGRAM, {.args = {"--help", "C9.tap"}, .cwd = dir.path(), .input = "8 1"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            console_text(kPrompts + "Sampling rate 8:Size 3c(1 min.):filename 'C1.tap'\n"));
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"});
}

TEST(BlankreelProgram, ASecondRunReplacesTheTape) {
  scratch_dir dir;
  ASSERT_EQ(run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "16 1"}).exit_code, 0);
  // 16 Hz for a minute gives 960 samples, which is 120 stream bytes plus the 4-byte header. The
  // second tape is 64 bytes, so any leftover bytes of the first would show.
  ASSERT_EQ(fs::file_size(dir / "C1.tap"), 124u);
  ASSERT_EQ(run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1"}).exit_code, 0);
  EXPECT_TRUE(read_file(dir / "C1.tap") == tape(std::string("\x08\0\0\0", 4), 60));
}

TEST(BlankreelProgram, ReportsAFileThatCannotBeCreated) {
  scratch_dir dir;
  // A folder under the tape's name makes creation fail; the program must report it on both streams
  // and leave the folder alone.
  fs::create_directory(dir / "C1.tap");  // even root can't open a folder for writing
  const auto result = run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out,
            console_text(kPrompts + "Sampling rate 8:Size 3c(1 min.):filename 'C1.tap'\n"
                                    "'C1.tap' can't create\n"));
  EXPECT_EQ(result.err, console_text("blankreel: C1.tap: not a regular file\n"));
  EXPECT_TRUE(fs::is_directory(dir / "C1.tap"));
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"});
}

#ifndef _WIN32
// Reads from `fd` until `text` has arrived in full; gives up after 10 s of
// silence so that a missing prompt fails the test instead of hanging it.
bool wait_for(int fd, const std::string& text, std::string* seen) {
  // `seen` keeps everything read so far, across calls, so text that arrived with an earlier read
  // is found without reading again.
  while (seen->find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen->append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

#endif

// C stdio fully buffers standard output to a pipe, so a prompt shows here only if the program
// flushes it before reading; an unflushed prompt makes wait_for time out.
TEST(BlankreelProgram, ShowsEachPromptBeforeWaitingThroughAPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "the dialogue is driven through POSIX pipes";
#else
  scratch_dir dir;
  const auto command = tapetest::command_line(BLANKREEL_PROGRAM, {});
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In the child, the pipes replace standard input and output, and the working directory becomes
    // the scratch folder so the tape lands there.
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[1]);
    close(from_child[0]);
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent closes the child's ends; while it held the write end of from_child, its reads would
  // never see end of file.
  close(to_child[0]);
  close(from_child[1]);

  std::string seen;
  EXPECT_TRUE(wait_for(from_child[0], "Sampling rate (Hz)?", &seen));
  EXPECT_EQ(write(to_child[1], "8\n", 2), 2);
  EXPECT_TRUE(wait_for(from_child[0], "Size (minits) ?", &seen));
  EXPECT_EQ(write(to_child[1], "1\n", 2), 2);
  // Closing the input after the second answer means any further read by the program meets end of
  // file instead of waiting.
  close(to_child[1]);
  EXPECT_TRUE(wait_for(from_child[0], "'C1.tap'\n", &seen));
  close(from_child[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Equality proves that the prompts came in order and that nothing else was printed before the
  // summary line ended.
  EXPECT_EQ(seen, kPrompts + "Sampling rate 8:Size 3c(1 min.):filename 'C1.tap'\n");
#endif
}

}  // namespace
}  // namespace blankreel
