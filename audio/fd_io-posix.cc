#include <unistd.h>

#include <cerrno>

#include "audio/fd_io.h"

namespace audio {

std::int64_t fd_read(int fd, void* buffer, std::int64_t size) {
  ssize_t got = 0;
  do {
    got = read(fd, buffer, static_cast<std::size_t>(size));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t fd_seek(int fd, std::int64_t offset, int whence) {
  // off_t is 64 bits here: the build asks for large-file offsets.
  static_assert(sizeof(off_t) >= 8, "sound files need 64-bit offsets");
  return lseek(fd, static_cast<off_t>(offset), whence);
}

}  // namespace audio
