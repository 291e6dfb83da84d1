// Opening, reading and updating files on Windows (see system.h).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "files/system.h"

namespace files {

namespace {

// The volume serial number and file index of an open handle.
std::optional<file_id> id_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  return file_id{info.dwVolumeSerialNumber,
                 (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<file_id> identify(const char* path) {
  // No access asked for: only the file's information is read.
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return std::nullopt;
  }
  const auto id = id_of(handle);
  CloseHandle(handle);
  return id;
}

namespace sys {

int look(const char* path, file_facts* facts) {
  struct _stat64 st;
  if (_stat64(path, &st) != 0) return errno;
  facts->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  facts->size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int look(int fd, file_facts* facts) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return errno;
  facts->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  if (!facts->regular) return 0;
  const auto id = id_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  if (!id || st.st_size < 0) return EIO;
  facts->size = static_cast<std::uint64_t>(st.st_size);
  facts->id = *id;
  return 0;
}

// Opening a file on Windows never waits for a writer.
int open_for_reading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int open_for_update(const char* path) { return _open(path, _O_RDWR | _O_BINARY | _O_NOINHERIT); }

int make_blocking(int) { return 0; }

std::int64_t read_some(int fd, void* data, std::size_t size) {
  return _read(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

std::int64_t write_some(int fd, const void* data, std::size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

int close_file(int fd) { return _close(fd) != 0 ? errno : 0; }

}  // namespace sys

}  // namespace files
