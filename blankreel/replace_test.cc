// blankreel replacing a tape whole or not at all, end to end: what is left
// under the tape's name after failures, signals, concurrent runs, links,
// read-only tapes, folders that refuse new files and special files.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(BlankreelReplace, NeedsPosix) {
  GTEST_SKIP() << "signals, file-size limits, links, named pipes and other users are POSIX";
}
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "blankreel/replace_fixture_testutil.h"
#include "testing/endless.h"
#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"
#include "testing/unprivileged.h"

namespace blankreel {
namespace {

namespace fs = std::filesystem;
using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

const std::string kPrompts = "Sampling rate (Hz)?Size (minits) ?";

// Starts blankreel in `dir` with `input` on its standard input, its output
// and errors thrown away; returns its process id.
pid_t start(const fs::path& dir, const std::string& input) {
  const auto command = tapetest::command_line(BLANKREEL_PROGRAM, {});
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int in[2];
  if (pipe(in) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (dup2(in[0], 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    close(in[0]);
    close(in[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "can't hand blankreel its input";
  }
  close(in[1]);
  return pid;
}

// Waits up to 20 s for a file in `dir` whose name begins with `prefix` to
// hold at least `bytes`.
bool grows(const fs::path& dir, const std::string& prefix, std::uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix) && entry.file_size(error) >= bytes && !error) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// True once a temporary file in `dir` holds `bytes`.
bool temporary_file_grows(const fs::path& dir, std::uintmax_t bytes) {
  return grows(dir, ".C1.tap.", bytes);
}

TEST(BlankreelReplace, ASignalPartWayThroughTheLargestTapeKeepsTheOlderTape) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    scratch_dir dir;
    write_file(dir / "C1.tap", kOlderTape);
    const pid_t pid = start(dir.path(), "71582788 1\n");
    ASSERT_GT(pid, 0);
    const bool growing = temporary_file_grows(dir.path(), 1 << 20);
    kill(pid, growing ? sig : SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(growing) << "no temporary file grew past 1 MiB";
    // It ends by the signal itself, as it would have without clean-up.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"}) << sig;
    EXPECT_EQ(read_file(dir / "C1.tap"), kOlderTape) << sig;
  }
}

// True if `path` holds exactly `header` and then `zeros` zero bytes.
bool holds_blank_tape(const fs::path& path, const std::string& header, std::uintmax_t zeros) {
  std::error_code error;
  if (fs::file_size(path, error) != header.size() + zeros || error) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string start(header.size(), '\0');
  bool same = std::fread(start.data(), 1, start.size(), file) == start.size() && start == header;
  std::vector<char> block(1 << 20);
  std::size_t got;
  while (same && (got = std::fread(block.data(), 1, block.size(), file)) > 0) {
    same = std::all_of(block.begin(), block.begin() + static_cast<long>(got),
                       [](char c) { return c == 0; });
  }
  std::fclose(file);
  return same;
}

TEST(BlankreelReplace, ConcurrentRunsLeaveOneWholeTape) {
  // A run for a long tape (20000000 Hz for a minute, 150000000 bytes) is
  // stopped while it writes its temporary file, a run for a short one starts
  // and ends, then the long one goes on and ends last: its whole tape is
  // left, never a mix.
  for (int round = 0; round < 3; ++round) {
    scratch_dir dir;
    const pid_t pid = start(dir.path(), "20000000 1\n");
    ASSERT_GT(pid, 0);
    const bool growing = temporary_file_grows(dir.path(), 1 << 20);
    kill(pid, SIGSTOP);
    // Stopped part-way: its temporary file is still there, not yet renamed.
    const bool part_way = growing && temporary_file_grows(dir.path(), 0);
    const auto small = run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1"});
    kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(part_way) << "the long run was not stopped while writing its temporary file";
    EXPECT_EQ(small.exit_code, 0) << round << small.err;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"}) << round;
    EXPECT_TRUE(holds_blank_tape(dir / "C1.tap", std::string("\x00\x2d\x31\x01", 4), 150000000))
        << round << ": " << fs::file_size(dir / "C1.tap") << " bytes";
  }
}

TEST(BlankreelReplace, LinksStayAndTheirTargetIsReplaced) {
  scratch_dir dir;
  make_links(dir);
  const auto done = run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1"});
  EXPECT_EQ(done.exit_code, 0);
  EXPECT_EQ(done.err, "");
  EXPECT_TRUE(fs::is_symlink(dir / "C1.tap"));
  EXPECT_EQ(fs::read_symlink(dir / "C1.tap"), "store/via.tap");
  EXPECT_TRUE(fs::is_symlink(dir / "store" / "via.tap"));
  EXPECT_EQ(read_file(dir / "store" / "real.tap"), kTape8);
  // The rename gave the tape a new file: another hard link keeps the old one.
  EXPECT_EQ(read_file(dir / "store" / "hard.tap"), kOlderTape);
  EXPECT_EQ(listing(dir / "store").size(), 3u);
  EXPECT_EQ(listing(dir.path()).size(), 2u);
}

TEST(BlankreelReplace, TheModeAndOwnerOfTheOlderTapeStay) {
  scratch_dir dir;
  write_file(dir / "C1.tap", kOlderTape);
  ASSERT_EQ(chmod((dir / "C1.tap").c_str(), 0604), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "C1.tap").c_str(), 65534, 65534), 0);
  }
  const auto result = run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1"});
  EXPECT_EQ(result.exit_code, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "C1.tap").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_uid, root ? 65534u : geteuid());
  EXPECT_EQ(st.st_gid, root ? 65534u : getegid());
  EXPECT_EQ(read_file(dir / "C1.tap"), kTape8);

  // A new tape gets what a plain create gives: 0666 less the umask.
  scratch_dir fresh;
  const auto made = run_program(
      BLANKREEL_PROGRAM, {.cwd = fresh.path(), .input = "8 1", .in_child = [] { umask(027); }});
  EXPECT_EQ(made.exit_code, 0);
  ASSERT_EQ(stat((fresh / "C1.tap").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(BlankreelReplace, AReadOnlyTapeIsRefusedAndKept) {
  scratch_dir dir;
  write_file(dir / "C1.tap", kOlderTape);
  ASSERT_EQ(chmod((dir / "C1.tap").c_str(), 0444), 0);
  // The folder takes new files from anyone: only the tape refuses.
  open_folder(dir, fs::perms::all);
  const auto result =
      tapetest::run_unprivileged(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1"});
  if (!result) GTEST_SKIP() << "can't run as an unprivileged user here";
  EXPECT_EQ(result->exit_code, 1);
  EXPECT_EQ(result->out, kSummary8 + "'C1.tap' can't create\n");
  EXPECT_EQ(tapetest::without_coverage_notes(result->err),
            "blankreel: C1.tap: Permission denied\n");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"});
  EXPECT_EQ(read_file(dir / "C1.tap"), kOlderTape);
}

TEST(BlankreelReplace, AFolderThatRefusesNewFilesGetsTheTapeWrittenInPlace) {
  scratch_dir dir;
  make_closed_folder_with_open_tape(dir);
  const auto result =
      tapetest::run_unprivileged(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1"});
  if (!result) GTEST_SKIP() << "can't run as an unprivileged user here";
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->out, kSummary8);
  EXPECT_EQ(tapetest::without_coverage_notes(result->err), "");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"C1.tap"});
  EXPECT_EQ(read_file(dir / "C1.tap"), kTape8);
}

TEST(BlankreelReplace, SpecialFilesAreRefusedWithoutWaiting) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "C1.tap").c_str(), 0666), 0);
  const auto result = run_program(
      BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 1", .in_child = tapetest::time_limit()});
  EXPECT_EQ(result.signal, 0) << "blankreel waited on the named pipe";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, kSummary8 + "'C1.tap' can't create\n");
  EXPECT_EQ(result.err, "blankreel: C1.tap: not a regular file\n");
  EXPECT_TRUE(fs::is_fifo(dir / "C1.tap"));

  // A link to a special file: the check follows it. (Never a link to a
  // system device here: a blankreel that failed the check would replace it.)
  scratch_dir other;
  fs::create_directory(other / "pipes");
  ASSERT_EQ(mkfifo((other / "pipes" / "p").c_str(), 0666), 0);
  fs::create_symlink("pipes/p", other / "C1.tap");
  const auto linked = run_program(
      BLANKREEL_PROGRAM, {.cwd = other.path(), .input = "8 1", .in_child = tapetest::time_limit()});
  EXPECT_EQ(linked.signal, 0);
  EXPECT_EQ(linked.exit_code, 1);
  EXPECT_EQ(linked.err, "blankreel: C1.tap: not a regular file\n");
  EXPECT_TRUE(fs::is_symlink(other / "C1.tap"));
  EXPECT_TRUE(fs::is_fifo(other / "pipes" / "p"));

  scratch_dir missing;
  fs::create_symlink("no/such/folder.tap", missing / "C1.tap");
  const auto nowhere = run_program(BLANKREEL_PROGRAM, {.cwd = missing.path(), .input = "8 1"});
  EXPECT_EQ(nowhere.exit_code, 1);
  EXPECT_EQ(nowhere.out, kSummary8 + "'C1.tap' can't create\n");
  EXPECT_EQ(nowhere.err, "blankreel: C1.tap: No such file or directory\n");
}

TEST(BlankreelReplace, EndlessInputEndsWithTheUsualMessage) {
  const std::string rate_error = "sampling rate must be a whole number from 0 to 2147483647\n";
  const struct {
    const char* what;
    std::string head, unit, out;
  } cases[] = {
      {"yes ''", "", "\n", "Sampling rate (Hz)?" + rate_error},
      {"spaces", "", " ", "Sampling rate (Hz)?" + rate_error},
      {"endless digits", "", "0", "Sampling rate (Hz)?" + rate_error},
      {"endless minutes", "8 ", "0",
       kPrompts + "size must be a whole number of minutes from 0 to 2147483647\n"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const auto result =
        run_program(BLANKREEL_PROGRAM,
                    {.cwd = dir.path(), .in_child = tapetest::endless_input(c.head, c.unit)});
    EXPECT_EQ(result.signal, 0) << c.what << ": still reading past the time limit";
    EXPECT_EQ(result.exit_code, 1) << c.what;
    EXPECT_EQ(result.out, c.out) << c.what;
    EXPECT_TRUE(listing(dir.path()).empty()) << c.what;
  }
}

}  // namespace
}  // namespace blankreel
#endif
