// What every program that writes a file does alike, one table over all of
// them: the output is never the file read, standard input included; a
// folder that refuses new files leaves the old output as it was (or, for
// blankreel, which writes it in place, empty, never cut off); any signal
// whose default action ends the program leaves no temporary file behind.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(EveryProgramWritingAFile, WritesWholeOrNothing) {
  GTEST_SKIP() << "signals, other users and descriptors are POSIX";
}
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/programs.h"
#include "testing/support.h"
#include "testing/tapes.h"
#include "testing/unprivileged.h"

namespace tapetest {
namespace {

namespace fs = std::filesystem;

const std::string kWav = square_wav(8000, 8000);
const std::string kTape = old_tape(8000, patterned(1000));

// One program's row: the files it reads, how it is run, the file it writes.
struct writer_row {
  std::string_view name;
  std::string output;                            // the file it writes
  std::vector<std::string> args;                 // a short run
  std::string input;                             // its standard input then
  std::vector<std::string> long_args;            // a run that writes for a while
  std::string long_input;                        // its standard input then
  std::vector<std::string> from_stdin;           // reading standard input, if it can
  std::string out_refused;                       // standard output when it refuses
  bool in_place = false;                         // writes in place where it must
  std::function<void(const scratch_dir&)> make;  // puts the files it reads into the folder
  // The bytes of its temporary file that show the long run is part-way: 0
  // for a program that writes all at the end into a file made at the start.
  std::uintmax_t part_way = 1 << 16;
};

const std::vector<writer_row>& rows() {
  static const std::vector<writer_row> table = {
      {"blankreel",
       "C1.tap",
       {},
       "8 1\n",
       {},
       "71582788 1\n",
       {},
       "Sampling rate (Hz)?Size (minits) ?Sampling rate 8:Size 3c(1 min.):filename 'C1.tap'\n"
       "'C1.tap' can't create\n",
       true,
       nullptr},
      {"reelback", "", {}, "", {}, "", {}, "", false, nullptr},
      {"reelinfo", "", {}, "", {}, "", {}, "", false, nullptr},
      // A tape of 8000 s at 8000 Hz through the low-pass filter: 128 MB,
      // seconds of work even for a fast build.
      {"reelplay",
       "out.wav",
       {"t.tap", "out.wav"},
       "",
       {"--lowpass", "3000", "big.tap", "out.wav"},
       "",
       {},
       "",
       false,
       [](const scratch_dir& dir) {
         write_file(dir / "t.tap", kTape);
         write_file(dir / "big.tap", old_tape(8000, std::string(8000000, '\x0f')));
       }},
      // A picture of a busy tape of 4 MB, made while the tape is read and
      // written when it has all been.
      {"reelview",
       "out.svg",
       {"t.tap", "out.svg"},
       "",
       {"big.tap", "out.svg"},
       "",
       {},
       "",
       false,
       [](const scratch_dir& dir) {
         write_file(dir / "t.tap", kTape);
         write_file(dir / "big.tap", old_tape(44100, patterned(4000000)));
       },
       0},
      // 40 MB of 4-sample pulses as RLE: 80 MB written as the tape is read.
      {"reelconv",
       "out.csw",
       {"t.tap", "out.csw"},
       "",
       {"--compression", "rle", "big.tap", "out.csw"},
       "",
       {},
       "",
       false,
       [](const scratch_dir& dir) {
         write_file(dir / "t.tap", kTape);
         write_file(dir / "big.tap", old_tape(44100, std::string(40000000, '\x0f')));
       }},
      // 10 minutes of sound on a tape of 2 MHz: 150 MB, seconds of work.
      {"reelrecord",
       "out.tap",
       {"s.wav", "out.tap"},
       "",
       {"-r", "2000000", "long.wav", "out.tap"},
       "",
       {"-", "out.tap"},
       "",
       false,
       [](const scratch_dir& dir) {
         write_file(dir / "s.wav", kWav);
         write_file(dir / "long.wav", square_wav(8000, 8000 * 600));
       }},
  };
  return table;
}

// The row of `program`, or nullptr (a failure) if it has none.
const writer_row* row_of(std::string_view program) {
  for (const auto& r : rows()) {
    if (r.name == program) return &r;
  }
  ADD_FAILURE() << program << " has no row here";
  return nullptr;
}

// Starts `program` in `dir` with `args` and `input` on its standard input,
// every signal at its default and no core file; its output and errors are
// thrown away. As `user`, if not 0. Its process id, or -1.
pid_t start(const fs::path& program, const std::vector<std::string>& args, const fs::path& dir,
            const std::string& input, unsigned user = 0, int ignored = 0) {
  const auto command = command_line(program, args);
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int in[2];
  if (pipe(in) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (dup2(in[0], 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) {
      _exit(127);
    }
    close(in[0]);
    close(in[1]);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (ignored != 0) signal(ignored, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "can't hand the program its input";
  }
  close(in[1]);
  return pid;
}

// Waits up to 60 s (a slow build on a busy machine) for a file in `dir`
// whose name begins with `prefix` to hold at least `bytes`.
bool grows(const fs::path& dir, const std::string& prefix, std::uintmax_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

// Every file in `dir`, sorted by name, with its length and, below 1 MiB
// (not the large inputs of the long runs, which are only read), a hash of
// its bytes: short enough to show when two listings differ.
std::vector<std::string> contents(const fs::path& dir) {
  std::vector<std::string> all;
  for (const auto& name : listing(dir)) {
    const auto size = fs::file_size(dir / name);
    const std::string hash =
        size < (1u << 20) ? std::to_string(std::hash<std::string>{}(read_file(dir / name))) : "";
    all.push_back(name + " " + std::to_string(size) + " " + hash);
  }
  std::sort(all.begin(), all.end());
  return all;
}

TEST(EveryProgramWritingAFile, NeverWritesOverItsStandardInput) {
  for (const auto& program : kPrograms) {
    const writer_row* row = row_of(program.name);
    if (row == nullptr || row->output.empty()) continue;
    scratch_dir dir;
    if (row->make) row->make(dir);
    // What the program reads from standard input is the very file it would
    // write: blankreel's numbers, reelrecord's sound.
    const bool numbers = row->from_stdin.empty();
    if (numbers && !row->args.empty()) continue;
    write_file(dir / row->output, numbers ? row->input : kWav);
    const auto before = contents(dir.path());
    const std::string output = row->output;
    const auto result = run_program(
        program.path, {.args = row->from_stdin, .cwd = dir.path(), .in_child = [output] {
                         const int fd = open(output.c_str(), O_RDONLY);
                         if (fd < 0 || dup2(fd, 0) < 0) _exit(127);
                       }});
    EXPECT_EQ(result.exit_code, 1) << program.name;
    EXPECT_EQ(result.out, row->out_refused) << program.name;
    EXPECT_EQ(result.err,
              std::string(program.name) + ": " + output + ": the same file as the input\n")
        << program.name;
    EXPECT_EQ(contents(dir.path()), before) << program.name;
  }
}

TEST(EveryProgramWritingAFile, AFolderThatRefusesNewFilesKeepsTheOldFile) {
  for (const auto& program : kPrograms) {
    const writer_row* row = row_of(program.name);
    if (row == nullptr || row->output.empty() || row->in_place) continue;
    scratch_dir dir;
    if (row->make) row->make(dir);
    write_file(dir / row->output, "an older file");
    ASSERT_EQ(chmod((dir / row->output).c_str(), 0666), 0);
    // Everyone may enter and read the folder; the unprivileged user may not
    // add files to it, but may write the old output.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    if (geteuid() != 0)
      fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    const auto before = contents(dir.path());
    const auto result = run_unprivileged(program.path, {.args = row->args, .cwd = dir.path()});
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    if (!result) GTEST_SKIP() << "can't run as an unprivileged user here";
    EXPECT_EQ(result->exit_code, 1) << program.name;
    EXPECT_EQ(result->out, "") << program.name;
    EXPECT_EQ(without_coverage_notes(result->err),
              std::string(program.name) + ": " + row->output +
                  ": the folder does not allow a new file; write elsewhere\n")
        << program.name;
    EXPECT_EQ(contents(dir.path()), before) << program.name;
  }
}

// Every signal whose default action ends the program, but SIGKILL.
std::vector<int> ending_signals() {
  return {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
          SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN};
}

TEST(EveryProgramWritingAFile, ASignalPartWayThroughLeavesNoTemporaryFile) {
  for (const auto& program : kPrograms) {
    const writer_row* row = row_of(program.name);
    if (row == nullptr || row->output.empty()) continue;
    for (const int sig : ending_signals()) {
      const std::string what = std::string(program.name) + " " + strsignal(sig);
      scratch_dir dir;
      if (row->make) row->make(dir);
      write_file(dir / row->output, "an older file");
      const auto before = contents(dir.path());
      const pid_t pid = start(program.path, row->long_args, dir.path(), row->long_input);
      ASSERT_GT(pid, 0);
      const bool growing = grows(dir.path(), "." + row->output + ".", row->part_way);
      kill(pid, growing ? sig : SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(growing) << what << ": no temporary file grew to " << row->part_way << " bytes";
      // It ends by the signal itself, as it would have without clean-up.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": " << status;
      EXPECT_EQ(contents(dir.path()), before) << what;
    }
  }
}

TEST(EveryProgramWritingAFile, ASignalIgnoredWhenItStartsStaysIgnored) {
  // Started as nohup starts it, a program that gets a hangup part-way goes
  // on writing (its temporary file grows on), until SIGTERM ends it or it
  // is done.
  for (const auto& program : kPrograms) {
    const writer_row* row = row_of(program.name);
    if (row == nullptr || row->output.empty()) continue;
    const std::string what = program.name;
    scratch_dir dir;
    if (row->make) row->make(dir);
    const pid_t pid = start(program.path, row->long_args, dir.path(), row->long_input, 0, SIGHUP);
    ASSERT_GT(pid, 0);
    const std::string temp = "." + row->output + ".";
    const bool growing = grows(dir.path(), temp, row->part_way);
    kill(pid, growing ? SIGHUP : SIGKILL);
    // Going on: another part_way bytes beyond what the file held when the
    // hangup came, long after a handler would have ended the program (a
    // program that writes at the end: a moment).
    bool went_on = true;
    if (row->part_way > 0) {
      std::uintmax_t held = 0;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(dir.path(), error)) {
        if (entry.path().filename().string().starts_with(temp)) held = entry.file_size(error);
      }
      went_on = grows(dir.path(), temp, held + row->part_way);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(growing) << what << ": no temporary file grew to " << row->part_way << " bytes";
    EXPECT_TRUE(went_on) << what << ": the temporary file stopped growing after the hangup";
    // Ended by SIGTERM, or finished before it came.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(dir / row->output)))
        << what << ": " << status;
  }
}

TEST(EveryProgramWritingAFile, WrittenInPlaceASignalLeavesTheFileEmpty) {
  for (const auto& program : kPrograms) {
    const writer_row* row = row_of(program.name);
    if (row == nullptr || !row->in_place) continue;
    for (const int sig : {SIGINT, SIGTERM, SIGQUIT, SIGALRM}) {
      const std::string what = std::string(program.name) + " " + strsignal(sig);
      scratch_dir dir;
      scratch_dir bin;
      const bool as_root = geteuid() == 0;
      const fs::path runnable = as_root ? reachable_copy(program.path, bin) : program.path;
      if (row->make) row->make(dir);
      write_file(dir / row->output, "an older file");
      ASSERT_EQ(chmod((dir / row->output).c_str(), 0666), 0);
      fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
      if (!as_root) fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
      const pid_t pid = start(runnable, row->long_args, dir.path(), row->long_input,
                              as_root ? unprivileged_uid() : 0);
      ASSERT_GT(pid, 0);
      const bool growing = grows(dir.path(), row->output, 1 << 16);
      kill(pid, growing ? sig : SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
      ASSERT_TRUE(growing) << what << ": the file did not grow past 64 KiB";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << what << ": " << status;
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{row->output}) << what;
      EXPECT_EQ(fs::file_size(dir / row->output), 0u) << what;
    }
  }
}

}  // namespace
}  // namespace tapetest
#endif
