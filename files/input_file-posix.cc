// Opening, reading and updating files on POSIX systems (see system.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/system.h"

namespace files {

// off_t is 64 bits here: the build asks for large-file offsets.
static_assert(sizeof(off_t) >= 8, "file lengths need 64-bit offsets");

namespace {

file_id id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// What `st` tells, or EOVERFLOW for a length below 0.
int facts_of(const struct stat& st, sys::file_facts* facts) {
  if (st.st_size < 0) return EOVERFLOW;
  facts->regular = S_ISREG(st.st_mode);
  facts->size = static_cast<std::uint64_t>(st.st_size);
  facts->id = id_of(st);
  return 0;
}

}  // namespace

std::optional<file_id> identify(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return std::nullopt;
  return id_of(st);
}

namespace sys {

int look(const char* path, file_facts* facts) {
  struct stat st;
  return stat(path, &st) != 0 ? errno : facts_of(st, facts);
}

int look(int fd, file_facts* facts) {
  struct stat st;
  return fstat(fd, &st) != 0 ? errno : facts_of(st, facts);
}

// Without O_NONBLOCK, opening a named pipe for reading waits for a writer.
int open_for_reading(const char* path) {
  return ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int open_for_update(const char* path) {
  return ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int make_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? errno : 0;
}

std::int64_t read_some(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }

std::int64_t write_some(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size);
}

// The descriptor is gone after close, even when it reports EINTR.
int close_file(int fd) { return ::close(fd) != 0 && errno != EINTR ? errno : 0; }

}  // namespace sys

}  // namespace files
