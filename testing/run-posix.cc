// The POSIX side of running a built program: fork and exec, its standard
// output and error read through pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <gtest/gtest.h>

#include "testing/launcher.h"
#include "testing/support.h"

namespace tapetest {

namespace fs = std::filesystem;

std::string console_text(const std::string& text) { return text; }

std::string full_output_unavailable() { return ""; }

std::function<void()> full_output() {
  return [] {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, 1) < 0) _exit(127);
    close(full);
  };
}

namespace {

// Reads `out` and `err` until both reach end of file.
void drain(int out, int err, run_result* result) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&result->out, &result->err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll failed";
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

run_result run_program(const fs::path& program, const run_options& options) {
  scratch_dir io;  // standard input lives apart from the working folder
  write_file(io / "in", options.input);

  std::vector<std::string> argv_strings = command_line(program, options.args);
  if (!options.launched) {
    argv_strings = {program.string()};
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  }
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string in_path = (io / "in").string();
  const std::string cwd = options.cwd.empty() ? std::string(".") : options.cwd.string();

  // Output goes through pipes, so a file-size limit set for the program
  // bites only on the files it makes.
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    for (const int fd : {in, out[0], out[1], err[0], err[1]}) close(fd);
    if (options.in_child) options.in_child();
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  run_result result;
  drain(out[0], err[0], &result);
  close(out[0]);
  close(err[0]);

  int status = 0;
  if (waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "waitpid failed";
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // A checking launcher (memcheck) reports what it found in the program on
  // its standard error and exits with its own status.
  if (kLauncherFound != 0 && result.exit_code == kLauncherFound) {
    ADD_FAILURE() << kLauncher.front() << " found errors in " << program << ":\n" << result.err;
  }
  return result;
}

}  // namespace tapetest
