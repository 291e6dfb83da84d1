#include "testing/support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/launcher.h"

namespace tapetest {

namespace fs = std::filesystem;

#ifndef _WIN32
scratch_dir::scratch_dir() {
  std::string pattern = (fs::temp_directory_path() / "tapetest-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "can't make a scratch folder from " << pattern;
  }
  path_ = pattern;
}
#endif  // _WIN32

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "can't read " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) ADD_FAILURE() << "can't write " << path;
}

#ifndef _WIN32
std::FILE* temp_file() { return std::tmpfile(); }
#endif

fs::path reachable_copy(const fs::path& program, const scratch_dir& dir) {
  const fs::path copy = dir / program.filename().string();
  std::error_code error;
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing, error);
  if (!error) {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec, error);
  }
  if (error) ADD_FAILURE() << "can't copy " << program << " to " << copy << ": " << error.message();
  return copy;
}

std::vector<std::string> command_line(const fs::path& program,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> command(std::begin(kLauncher), std::end(kLauncher));
  command.push_back(program.string());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::string console_text(const std::string& text) {
#ifdef _WIN32
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
#else
  return text;
#endif
}

#ifndef _WIN32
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
  // With TAPE_MEMCHECK set, the program runs under valgrind's memcheck, which
  // reports into a log of its own so that the program's output stays exact.
  const char* memcheck_env = std::getenv("TAPE_MEMCHECK");
  const bool memcheck = memcheck_env != nullptr && *memcheck_env != '\0';
  constexpr int kMemcheckFd = 9;
  constexpr int kMemcheckExit = 120;
  const std::string log_path = (io / "memcheck.log").string();
  if (memcheck) {
    argv_strings.insert(argv_strings.begin(),
                        {"valgrind", "-q", "--tool=memcheck", "--leak-check=full",
                         "--errors-for-leak-kinds=definite,indirect", "--vgdb=no",
                         "--error-exitcode=" + std::to_string(kMemcheckExit),
                         "--log-fd=" + std::to_string(kMemcheckFd)});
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
    if (memcheck) {
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log < 0 || dup2(log, kMemcheckFd) < 0) _exit(127);
      if (log != kMemcheckFd) close(log);
    }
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
  if (memcheck) {
    const std::string log = read_file(io / "memcheck.log");
    if (!log.empty() || result.exit_code == kMemcheckExit) {
      ADD_FAILURE() << "memcheck found errors in " << program << ":\n" << log;
    }
  }
  return result;
}
#endif  // _WIN32

}  // namespace tapetest
