/*
 * Windows descriptor reads and 64-bit seeks through the C runtime.
 */
#include <io.h>

#include <algorithm>
#include <climits>

#include "audio/fd_io.h"

namespace audio {

std::int64_t fd_read(int fd, void* buffer, std::int64_t size) {
  // Caps the request at INT_MAX so the count fits _read's int result.
  return _read(fd, buffer, static_cast<unsigned>(std::min<std::int64_t>(size, INT_MAX)));
}

std::int64_t fd_seek(int fd, std::int64_t offset, int whence) {
  return _lseeki64(fd, offset, whence);
}

}  // namespace audio
