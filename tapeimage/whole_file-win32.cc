// The whole-or-nothing writer on Windows: the temporary file is shared for
// deletion, so that a console Ctrl-C can remove it while it is open, and
// MoveFileEx puts it in the target's place.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "tapeimage/probe.h"
#include "tapeimage/whole_file.h"

namespace tapeimage {

namespace {

// The temporary file that the console handler removes, and whether it exists.
char pending_path[MAX_PATH * 4];
volatile LONG pending = 0;

// Removes the pending temporary file on Ctrl-C, Ctrl-Break or the console's
// close, then lets the default handler end the program.
BOOL WINAPI remove_on_break(DWORD) {
  if (InterlockedCompareExchange(&pending, 0, 1) == 1) DeleteFileA(pending_path);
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

// The folder part of `path` with its separator ("" for a bare name).
std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name for the temporary file beside `target`, different on every call.
std::string temp_name(const std::string& target) {
  static unsigned counter = 0;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  unsigned long long mix = static_cast<unsigned long long>(now.QuadPart) ^
                           (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                           (static_cast<unsigned long long>(++counter) * 0x9e3779b97f4a7c15ull);
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kDigits[mix % 36];
    mix /= 36;
  }
  const auto slash = target.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder_of(target) + "." + base + "." + suffix;
}

}  // namespace

void ignore_file_size_signal() {}

whole_file::~whole_file() { discard(); }

bool whole_file::fail(int error) { return fail(error_text(error)); }

bool whole_file::fail(const std::string& text) {
  reason_ = text;
  discard();
  return false;
}

bool whole_file::create(const std::string& path, const std::optional<file_id>& not_over) {
  discard();
  in_place_ = false;
  replaced_.reset();
  target_ = path;
  if (path.empty()) return fail(ENOENT);

  const DWORD attributes = GetFileAttributesA(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return fail(errno_of(error));
  }
  if (exists) {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      return fail("not a regular file");
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return fail(EACCES);
    replaced_ = identify(path.c_str());
    if (not_over && replaced_ && *replaced_ == *not_over) return fail("the same file as the input");
    // A file held open by another program without write sharing can't be
    // replaced either: refuse it before anything is written.
    const HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return fail(errno_of(GetLastError()));
    CloseHandle(probe);
  }

  static bool handler_installed = false;
  if (!handler_installed) handler_installed = SetConsoleCtrlHandler(remove_on_break, TRUE) != 0;

  DWORD create_error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && create_error == ERROR_FILE_EXISTS; ++attempt) {
    const std::string name = temp_name(path);
    if (name.size() >= sizeof pending_path) return fail(ENAMETOOLONG);
    const HANDLE handle =
        CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      create_error = GetLastError();
      continue;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      CloseHandle(handle);
      DeleteFileA(name.c_str());
      return fail(EMFILE);
    }
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
      _close(fd);
      DeleteFileA(name.c_str());
      return fail(EMFILE);
    }
    temp_ = name;
    std::memcpy(pending_path, name.c_str(), name.size() + 1);
    InterlockedExchange(&pending, 1);
    return true;
  }
  // The folder refuses new files, but the file itself may be written.
  if (exists && create_error == ERROR_ACCESS_DENIED) {
    stream_ = std::fopen(path.c_str(), "wb");
    if (stream_ == nullptr) return fail(errno);
    in_place_ = true;
    return true;
  }
  return fail(errno_of(create_error));
}

bool whole_file::commit() {
  if (stream_ == nullptr) return fail(EBADF);
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) return fail(errno != 0 ? errno : EIO);
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (std::fclose(stream) != 0) return fail(errno);
  if (in_place_) return true;
  InterlockedExchange(&pending, 0);
  if (!MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail(errno_of(GetLastError()));
  }
  temp_.clear();
  return true;
}

void whole_file::discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
    // In place, a cut-off file would pass for a shorter one: empty it.
    if (in_place_) {
      if (std::FILE* empty = std::fopen(target_.c_str(), "wb")) std::fclose(empty);
    }
  }
  if (!temp_.empty()) {
    InterlockedExchange(&pending, 0);
    DeleteFileA(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace tapeimage
