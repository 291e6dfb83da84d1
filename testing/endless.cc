#include "testing/endless.h"

#include <signal.h>
#include <unistd.h>

namespace tapetest {

namespace {

// Gives the program a pipe as standard input, written by `feed` from a
// helper process, and the time limit.
void fed_input(const std::function<void(int)>& feed) {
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
    feed(fds[1]);
    _exit(0);
  }
  dup2(fds[0], 0);
  close(fds[0]);
  close(fds[1]);
  alarm(kTimeLimit);
}

}  // namespace

std::function<void()> endless_input(const std::string& head, const std::string& unit) {
  return [head, unit] {
    fed_input([&](int fd) {
      std::string block;
      while (block.size() < 4096) block += unit;
      if (write(fd, head.data(), head.size()) < 0) return;
      while (write(fd, block.data(), block.size()) > 0) {
      }
    });
  };
}

std::function<void()> piped_input(const std::string& bytes) {
  return [bytes] {
    fed_input([&](int fd) {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
    });
  };
}

std::function<void()> time_limit() {
  return [] { alarm(kTimeLimit); };
}

}  // namespace tapetest
