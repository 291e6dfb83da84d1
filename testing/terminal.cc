/*
 * Runs programs with a pseudo-terminal attached and collects what they write there.
 * read_until_closed drains a master end until no terminal end is open. run_in_terminal uses it on
 * a forkpty child; read_to_end uses it on a pair from open_pseudo_terminal, which
 * run_with_terminal_stderr gives the child as standard error. Problems are reported with
 * ADD_FAILURE alongside an empty or partial result.
 */
#include "testing/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace tapetest {

namespace {

// Appends what comes at `master` to *text until every terminal end is
// closed and all that was written has been read (true), or for `seconds`
// at the most (false). A read that finds nothing yet waits for more.
bool read_until_closed(int master, int seconds, std::string* text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{master, POLLIN, 0};
    // A deadline that has already passed gives a timeout of 0 rather than a negative one, which
    // poll would take as waiting forever.
    const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ADD_FAILURE() << "poll of the terminal failed: " << std::strerror(errno);
      // The failure is already recorded, and returning true ends the read without the caller's
      // kill.
      return true;
    }
    if (ready == 0) return false;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // EAGAIN means nothing has arrived yet, so the loop polls again rather than ending the read.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // EIO (or an end of file) once the program and its terminal are gone.
    if (got < 0 && errno != EIO) {
      ADD_FAILURE() << "read of the terminal failed: " << std::strerror(errno);
    }
    return true;
  }
}

}  // namespace

run_result run_in_terminal(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  std::vector<std::string> command = command_line(program, args);
  std::vector<char*> argv;
  for (auto& s : command) argv.push_back(s.data());
  argv.push_back(nullptr);
  // This is made before the fork so that the child only calls chdir, execvp and _exit.
  const std::string folder = cwd.string();

  // Every flag is zero except CS8 and CREAD: no echo, no line editing and no translation of input.
  termios raw{};
  raw.c_iflag = 0;
  raw.c_oflag = 0;  // no output processing: bytes arrive as written
  raw.c_cflag = CS8 | CREAD;
  raw.c_lflag = 0;
  int master = -1;
  // Output is flushed first so that buffered output isn't written a second time by the child.
  std::fflush(nullptr);
  const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    // Exiting with 127 when chdir or exec fails keeps the child from going on as a copy of the
    // test.
    _exit(127);
  }
  run_result result;
  if (!read_until_closed(master, 10, &result.out)) {
    ADD_FAILURE() << program << " still runs after 10 s: killed";
    kill(pid, SIGKILL);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "waitpid failed";
  close(master);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

pseudo_terminal open_pseudo_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  // grantpt and unlockpt must both succeed before the terminal end can be opened. O_NOCTTY keeps
  // the test from taking the terminal as its controlling terminal.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    if (master >= 0) close(master);
    return {};
  }
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (terminal < 0) {
    ADD_FAILURE() << "can't open the pseudo-terminal: " << std::strerror(errno);
    close(master);
    return {};
  }
  return {master, terminal};
}

std::string read_to_end(int master) {
  std::string text;
  if (!read_until_closed(master, 30, &text)) {
    ADD_FAILURE() << "the terminal is still held after 30 s; read so far: " << text;
  }
  return text;
}

terminal_run run_with_terminal_stderr(const std::filesystem::path& program, run_options options) {
  const auto [master, terminal] = open_pseudo_terminal();
  if (terminal < 0) return {};
  // Any in_child hook already set still runs first; then the terminal end, captured by number,
  // replaces descriptor 2.
  options.in_child = [before = std::move(options.in_child), terminal] {
    if (before) before();
    dup2(terminal, 2);
  };
  terminal_run run;
  const auto start = std::chrono::steady_clock::now();
  run.result = run_program(program, options);
  // Only run_program is timed, so reading the screen afterwards is not counted.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The program has ended; with the test's end closed too, the terminal
  // reads to its end.
  close(terminal);
  run.screen = read_to_end(master);
  close(master);
  return run;
}

double start_seconds(const std::filesystem::path& program) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = run_program(program, {.args = {"--version"}});
  EXPECT_EQ(result.exit_code, 0) << program << " --version: " << result.err;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tapetest
