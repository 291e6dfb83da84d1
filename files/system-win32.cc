// The system calls of system.h on Windows, and identify() of file_id.h.
// The whole-or-nothing writer's temporary file is shared for deletion, so
// that a console Ctrl-C can remove it while it is open, and MoveFileEx
// puts it in the target's place.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "files/input_file.h"
#include "files/system.h"
#include "files/whole_file.h"

namespace files {

// Reading and updating.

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

// Sound files.

std::int64_t fd_read(int fd, void* buffer, std::int64_t size) {
  return _read(fd, buffer, static_cast<unsigned>(std::min<std::int64_t>(size, INT_MAX)));
}

std::int64_t fd_seek(int fd, std::int64_t offset, int whence) {
  return _lseeki64(fd, offset, whence);
}

bool seek_stream(std::FILE* stream, std::int64_t offset, int whence) {
  return _fseeki64(stream, offset, whence) == 0;
}

std::int64_t stream_position(std::FILE* stream) { return _ftelli64(stream); }

bool more_input() {
  char byte = 0;
  return _read(0, &byte, 1) > 0;
}

int close_file(int fd) { return _close(fd) != 0 ? errno : 0; }

}  // namespace sys

// Writing a file whole or not at all.

namespace {

// The temporary file that the console handler removes, and whether it
// exists; or the file written in place, which it empties.
char pending_path[MAX_PATH * 4];
volatile LONG pending = 0;
char in_place_path[MAX_PATH * 4];
volatile LONG in_place_pending = 0;
// What the clean-up calls last, if anything (on_ending_signal).
void (*volatile ending_hook)() = nullptr;

// Removes the pending temporary file (in place: empties the file) and calls
// the ending hook on Ctrl-C, Ctrl-Break or the console's close, then lets
// the default handler end the program.
BOOL WINAPI remove_on_break(DWORD) {
  if (InterlockedCompareExchange(&pending, 0, 1) == 1) DeleteFileA(pending_path);
  if (InterlockedCompareExchange(&in_place_pending, 0, 1) == 1) {
    const HANDLE file =
        CreateFileA(in_place_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  if (void (*hook)() = ending_hook; hook != nullptr) hook();
  return FALSE;
}

// The errno value nearest to a Windows error code.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

// In place, a cut-off file would pass for a shorter one: this empties it.
void empty_file(const std::string& path) {
  if (std::FILE* empty = std::fopen(path.c_str(), "wb")) std::fclose(empty);
}

}  // namespace

void ignore_file_size_signal() {}

void on_ending_signal(void (*hook)()) { ending_hook = hook; }

namespace sys {

const char path_separators[] = "/\\";

int final_target(const std::string& path, std::string* target) {
  *target = path;
  return 0;
}

int look_at(const std::string& target, existing_file* found) {
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : errno_of(error);
  }
  found->exists = true;
  found->regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  if (found->regular) found->id = identify(target.c_str());
  return 0;
}

int check_writable(const std::string& target) {
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return EACCES;
  }
  // A file held open by another program without write sharing can't be
  // replaced either: refuse it before anything is written.
  const HANDLE probe = CreateFileA(target.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
  CloseHandle(probe);
  return 0;
}

void watch_for_interrupts() {
  static bool installed = false;
  if (!installed) installed = SetConsoleCtrlHandler(remove_on_break, TRUE) != 0;
}

std::uint64_t name_seed() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart) ^
         (static_cast<std::uint64_t>(GetCurrentProcessId()) << 20);
}

int create_temp(const std::string& name, std::FILE** stream) {
  if (name.size() >= sizeof pending_path) return ENAMETOOLONG;
  const HANDLE handle =
      CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileA(name.c_str());
    return EMFILE;
  }
  *stream = _fdopen(fd, "wb");
  if (*stream == nullptr) {
    _close(fd);
    DeleteFileA(name.c_str());
    return EMFILE;
  }
  std::memcpy(pending_path, name.c_str(), name.size() + 1);
  InterlockedExchange(&pending, 1);
  return 0;
}

bool open_in_place(const std::string& target, std::FILE** stream, std::string* why) {
  if (target.size() >= sizeof in_place_path) {
    *why = error_text(ENAMETOOLONG);
    return false;
  }
  *stream = std::fopen(target.c_str(), "wb");
  if (*stream == nullptr) {
    *why = error_text(errno);
    return false;
  }
  std::memcpy(in_place_path, target.c_str(), target.size() + 1);
  InterlockedExchange(&in_place_pending, 1);
  return true;
}

int keep_attributes(std::FILE*, const existing_file&) { return 0; }

int close_written(std::FILE* stream, const std::string& target, bool in_place) {
  if (in_place) InterlockedExchange(&in_place_pending, 0);
  if (std::fclose(stream) == 0) return 0;
  const int error = errno;
  if (in_place) empty_file(target);
  return error;
}

void close_discarded(std::FILE* stream, const std::string& target, bool in_place) {
  if (in_place) InterlockedExchange(&in_place_pending, 0);
  std::fclose(stream);
  if (in_place) empty_file(target);
}

int put_in_place(const std::string& temp, const std::string& target) {
  InterlockedExchange(&pending, 0);
  return MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)
             ? 0
             : errno_of(GetLastError());
}

void remove_temp(const std::string& temp) {
  InterlockedExchange(&pending, 0);
  DeleteFileA(temp.c_str());
}

int free_space(const std::string& folder, std::uint64_t* bytes) {
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExA(folder.empty() ? nullptr : folder.c_str(), &available, nullptr,
                           nullptr)) {
    return errno_of(GetLastError());
  }
  *bytes = available.QuadPart;
  return 0;
}

}  // namespace sys

}  // namespace files
