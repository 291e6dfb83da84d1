// Opening and reading tape images on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "tapeimage/probe.h"

namespace tapeimage {

// off_t is 64 bits here: the build asks for large-file offsets.
static_assert(sizeof(off_t) >= 8, "file lengths need 64-bit offsets");

namespace {

file_id id_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<file_id> identify(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return std::nullopt;
  return id_of(st);
}

probe_status input_file::open(const char* path) {
  close();
  // A look first, so that a device is never opened (opening some has effects
  // of its own); the open then checks again what it got.
  struct stat st;
  if (stat(path, &st) != 0) return fail(probe_status::cant_open, errno);
  if (!S_ISREG(st.st_mode)) {
    reason_ = "not a regular file";
    return probe_status::not_regular;
  }
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(probe_status::cant_open, errno);
  fd_ = fd;
  if (fstat(fd, &st) != 0) return fail(probe_status::cant_read, errno);
  if (!S_ISREG(st.st_mode)) {
    reason_ = "not a regular file";
    return probe_status::not_regular;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(probe_status::cant_read, errno);
  }
  if (st.st_size < 0) return fail(probe_status::cant_read, EOVERFLOW);
  size_ = static_cast<std::uint64_t>(st.st_size);
  id_ = id_of(st);
  return probe_status::ok;
}

probe_status input_file::read(std::span<unsigned char> buffer, std::size_t* got) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = done;
      return fail(probe_status::cant_read, errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return probe_status::ok;
}

probe_status input_file::close() {
  if (fd_ < 0) return probe_status::ok;
  const int fd = fd_;
  fd_ = -1;
  // The descriptor is gone after close, even when it reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) return fail(probe_status::cant_read, errno);
  return probe_status::ok;
}

update_status overwrite_start(const char* path, const file_id& id,
                              std::span<const unsigned char> bytes, std::string* reason) {
  std::signal(SIGXFSZ, SIG_IGN);
  // O_RDWR never waits, not even on a named pipe.
  const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *reason = error_text(errno);
    return update_status::cant_open;
  }
  struct stat st;
  const bool looked = fstat(fd, &st) == 0;
  if (!looked || id_of(st) != id) {
    *reason = looked ? "replaced by another file since it was read" : error_text(errno);
    ::close(fd);
    return update_status::cant_open;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *reason = error_text(n < 0 ? errno : EIO);
      ::close(fd);
      return update_status::write_error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    *reason = error_text(errno);
    return update_status::write_error;
  }
  return update_status::ok;
}

}  // namespace tapeimage
