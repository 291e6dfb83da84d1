#include "testing/endless.h"

#include <signal.h>
#include <unistd.h>

namespace tapetest {

std::function<void()> endless_input(const std::string& head, const std::string& unit) {
  return [head, unit] {
    int fds[2];
    if (pipe(fds) != 0) _exit(127);
    const pid_t feeder = fork();
    if (feeder < 0) _exit(127);
    if (feeder == 0) {
      // Only the pipe stays open, so the test sees the program's output end
      // when the program ends.
      for (int fd = 0; fd < 64; ++fd) {
        if (fd != fds[1]) close(fd);
      }
      signal(SIGPIPE, SIG_DFL);
      alarm(20);  // never outlives a stuck test by long
      std::string block;
      while (block.size() < 4096) block += unit;
      if (write(fds[1], head.data(), head.size()) < 0) _exit(0);
      while (write(fds[1], block.data(), block.size()) > 0) {
      }
      _exit(0);
    }
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    alarm(kTimeLimit);
  };
}

std::function<void()> piped_input(const std::string& bytes) {
  return [bytes] {
    int fds[2];
    if (pipe(fds) != 0) _exit(127);
    const pid_t feeder = fork();
    if (feeder < 0) _exit(127);
    if (feeder == 0) {
      for (int fd = 0; fd < 64; ++fd) {
        if (fd != fds[1]) close(fd);
      }
      signal(SIGPIPE, SIG_DFL);
      alarm(20);
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) _exit(0);
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
    alarm(kTimeLimit);
  };
}

std::function<void()> time_limit() {
  return [] { alarm(kTimeLimit); };
}

}  // namespace tapetest
