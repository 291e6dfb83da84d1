// Opening and reading tape images on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "tapeimage/probe.h"

namespace tapeimage {

namespace {

// The volume serial number and file index of an open handle.
std::optional<file_id> id_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The file index comes in two 32-bit halves; high goes above low to make one 64-bit number.
  return file_id{info.dwVolumeSerialNumber,
                 (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<file_id> identify(const char* path) {
  // No access asked for: only the file's information is read.
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Any failure is reported as ENOENT, whatever the cause.
    errno = ENOENT;
    return std::nullopt;
  }
  const auto id = id_of(handle);
  CloseHandle(handle);
  return id;
}

probe_status input_file::open(const char* path) {
  // Any file already open is closed first, so one object holds at most one descriptor.
  close();
  struct _stat64 st;
  // Looking before opening means a device or directory is never opened.
  if (_stat64(path, &st) != 0) return fail(probe_status::cant_open, errno);
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    reason_ = "not a regular file";
    return probe_status::not_regular;
  }
  const int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return fail(probe_status::cant_open, errno);
  fd_ = fd;
  // Checks again on the open descriptor, since the path may now name something else.
  if (_fstat64(fd, &st) != 0) return fail(probe_status::cant_read, errno);
  if ((st.st_mode & _S_IFMT) != _S_IFREG) {
    reason_ = "not a regular file";
    return probe_status::not_regular;
  }
  // The identity comes from the open handle, so it belongs to the file read, not to whatever the
  // path names later.
  const auto id = id_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  // A missing identity has no errno of its own, so EIO is reported.
  if (!id || st.st_size < 0) return fail(probe_status::cant_read, EIO);
  size_ = static_cast<std::uint64_t>(st.st_size);
  id_ = *id;
  return probe_status::ok;
}

probe_status input_file::read(std::span<unsigned char> buffer, std::size_t* got) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // _read counts in unsigned int and returns int, so each request is capped at INT_MAX; a 3 GiB
    // buffer takes at least two reads.
    const auto piece = static_cast<unsigned>(std::min<std::size_t>(buffer.size() - done, INT_MAX));
    const int n = _read(fd_, buffer.data() + done, piece);
    if (n < 0) {
      *got = done;
      return fail(probe_status::cant_read, errno);
    }
    // Zero means end of file; got then holds less than the buffer size.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return probe_status::ok;
}

probe_status input_file::close() {
  if (fd_ < 0) return probe_status::ok;
  const int fd = fd_;
  // The member is cleared first, so a failed close is not tried again later.
  fd_ = -1;
  if (_close(fd) != 0) return fail(probe_status::cant_read, errno);
  return probe_status::ok;
}

update_status overwrite_start(const char* path, const file_id& id,
                              std::span<const unsigned char> bytes, std::string* reason) {
  const int fd = _open(path, _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    *reason = error_text(errno);
    return update_status::cant_open;
  }
  // Comparing identities catches a path that now names a different file than the one read.
  const auto now = id_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  if (!now || *now != id) {
    *reason = "replaced by another file since it was read";
    _close(fd);
    return update_status::cant_open;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto piece = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, INT_MAX));
    const int n = _write(fd, bytes.data() + done, piece);
    // A write that takes no bytes would loop forever, so it counts as EIO.
    if (n <= 0) {
      *reason = error_text(n < 0 ? errno : EIO);
      _close(fd);
      return update_status::write_error;
    }
    done += static_cast<std::size_t>(n);
  }
  if (_close(fd) != 0) {
    *reason = error_text(errno);
    return update_status::write_error;
  }
  return update_status::ok;
}

}  // namespace tapeimage
