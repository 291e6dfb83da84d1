/*
 * Checks for more standard input on POSIX by reading one byte, retrying interrupted reads.
 */
#include <unistd.h>

#include <cerrno>

#include "audio/more_input.h"

namespace audio {

bool more_input() {
  char byte = 0;
  ssize_t got = 0;
  do {
    got = read(STDIN_FILENO, &byte, 1);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

}  // namespace audio
