#include "testing/endless.h"

#include <signal.h>
#include <unistd.h>

namespace tapetest {

namespace {

// Gives the program a pipe as standard input, written by `feed` from a
// helper process, and a time limit of `seconds` (0: none).
void fed_input(const std::function<void(int)>& feed, unsigned seconds) {
  int fds[2];
  if (pipe(fds) != 0) _exit(127);
  const pid_t feeder = fork();
  if (feeder < 0) _exit(127);
  if (feeder == 0) {
    // Only the pipe stays open, so the test sees the program's output end
    // when the program ends. The helper ends with the program, whose end
    // closes the pipe's other end: a write then meets SIGPIPE (no timer of
    // its own, which a busy machine could outrun while the program still
    // reads).
    for (int fd = 0; fd < 64; ++fd) {
      if (fd != fds[1]) close(fd);
    }
    signal(SIGPIPE, SIG_DFL);
    feed(fds[1]);
    _exit(0);
  }
  dup2(fds[0], 0);
  close(fds[0]);
  close(fds[1]);
  if (seconds > 0) alarm(seconds);
}

}  // namespace

std::function<void()> endless_input(const std::string& head, const std::string& unit) {
  return [head, unit] {
    fed_input(
        [&](int fd) {
          std::string block;
          while (block.size() < 4096) block += unit;
          if (write(fd, head.data(), head.size()) < 0) return;
          while (write(fd, block.data(), block.size()) > 0) {
          }
        },
        kTimeLimit);
  };
}

std::function<void()> piped_input(const std::string& bytes, unsigned seconds) {
  return [bytes, seconds] {
    fed_input(
        [&](int fd) {
          std::size_t done = 0;
          while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
          }
        },
        seconds);
  };
}

std::function<void()> time_limit() {
  return [] { alarm(kTimeLimit); };
}

}  // namespace tapetest
