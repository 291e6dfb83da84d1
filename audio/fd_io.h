// Reading and moving in a file by its descriptor, 64-bit on every platform
// (read and lseek on POSIX, _read and _lseeki64 on Windows), for libsndfile
// to read a file opened here: a descriptor of this program's C runtime is
// not one of the library's on Windows.
#ifndef AUDIO_FD_IO_H_
#define AUDIO_FD_IO_H_

#include <cstdint>

namespace audio {

// Reads up to `size` bytes; the count read, 0 at the end, -1 on failure.
// Retries a read that a signal interrupted.
std::int64_t fd_read(int fd, void* buffer, std::int64_t size);

// Moves to `offset` from `whence` (SEEK_SET, SEEK_CUR, SEEK_END); the new
// position, or -1 on failure.
std::int64_t fd_seek(int fd, std::int64_t offset, int whence);

}  // namespace audio

#endif  // AUDIO_FD_IO_H_
