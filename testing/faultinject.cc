// A fault injector for the end-to-end tests, loaded into a program with
// LD_PRELOAD. It makes one chosen call on a file fail, as a failing disk
// would, and passes every other call through untouched.
//
// TAPE_FAULT=CALL:N:ERRNO[:PASS] picks the Nth call (from 1) of CALL; that
// call sets errno to ERRNO and fails:
//   fopen   returns no stream and opens nothing (any mode, "x" included);
//   fread   moves PASS bytes (default 0) and reports that short count;
//   fwrite  moves PASS bytes (default 0) and reports that short count (a
//           write of no bytes has nothing to fail; fwrite_unlocked counts
//           as fwrite);
//   fclose  throws away the buffered output, closes, and returns EOF, as
//           when the last flush fails;
//   open    (open, openat and their 64-bit twins) opens nothing, returns -1;
//   read    PASS 0 (the default) returns -1; PASS > 0 moves that many
//           bytes and returns the short count, and the next read of that
//           descriptor finds the end of the file (a file cut short while
//           it was read);
//   write   PASS 0 returns -1; PASS > 0 moves that many bytes and returns
//           the short count (the disk took part of it);
//   close   closes the descriptor and returns -1, as when a delayed write
//           fails;
//   fstat, fchmod, fchown, rename, ftruncate
//           do nothing and return -1.
// Calls on standard input, output and error (descriptors 0 to 2), on the
// coverage counters (".gcda" files) that a program built for coverage
// writes at exit, and in the shell that starts valgrind for memcheck, are
// neither counted nor failed.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The fault asked for in TAPE_FAULT.
struct fault {
  char call[10] = "";
  long nth = 0;
  int error = 0;
  std::size_t pass = 0;
};

// Reads TAPE_FAULT once; a missing or malformed value injects nothing.
const fault& wanted() {
  static fault f;
  static bool parsed = false;
  if (!parsed) {
    parsed = true;
    const char* setting = std::getenv("TAPE_FAULT");
    unsigned long pass = 0;
    if (setting == nullptr ||
        std::sscanf(setting, "%9[a-z]:%ld:%d:%lu", f.call, &f.nth, &f.error, &pass) < 3) {
      f = fault{};
    }
    f.pass = pass;
  }
  return f;
}

// True if `path` names a coverage counter file.
bool is_counter_path(const char* path) {
  const std::size_t length = path != nullptr ? std::strlen(path) : 0;
  return length >= 5 && std::strcmp(path + length - 5, ".gcda") == 0;
}

// True if the descriptor `fd` is open on a coverage counter file.
bool is_counter_fd(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  return is_counter_path(target);
}

// True if calls on `fd` are left alone: the standard streams and counters.
bool spared_fd(int fd) { return fd <= 2 || is_counter_fd(fd); }

// True if calls on `stream` are left alone.
bool spared(std::FILE* stream) {
  if (stream == stdin || stream == stdout || stream == stderr) return true;
  const int fd = fileno(stream);
  return fd >= 0 && spared_fd(fd);
}

// True in a process that only starts the program, and must not count or
// fail its calls: the shell that runs valgrind's wrapper script, under
// memcheck. The program itself, under valgrind too, has its own name.
bool is_launcher() {
  static const bool launcher = [] {
    const char* name = program_invocation_short_name;
    for (const char* shell : {"sh", "dash", "bash", "valgrind"}) {
      if (std::strcmp(name, shell) == 0) return true;
    }
    return false;
  }();
  return launcher;
}

// Counts a call of `call` and tells whether it is the one to fail.
bool strikes(const char* call) {
  if (is_launcher()) return false;
  const fault& f = wanted();
  if (std::strcmp(f.call, call) != 0) return false;
  static long seen = 0;
  return ++seen == f.nth;
}

// Fails the call: sets errno and returns `value`.
template <typename T>
T failed(T value) {
  errno = wanted().error;
  return value;
}

// The next definition of `name` after this library, normally the C library's.
template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using fopen_fn = std::FILE* (*)(const char*, const char*);
using fread_fn = std::size_t (*)(void*, std::size_t, std::size_t, std::FILE*);
using fwrite_fn = std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*);
using fclose_fn = int (*)(std::FILE*);
using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using read_fn = ssize_t (*)(int, void*, std::size_t);
using write_fn = ssize_t (*)(int, const void*, std::size_t);
using close_fn = int (*)(int);
using fstat_fn = int (*)(int, struct stat*);
using fchmod_fn = int (*)(int, mode_t);
using fchown_fn = int (*)(int, uid_t, gid_t);
using rename_fn = int (*)(const char*, const char*);
using ftruncate_fn = int (*)(int, off_t);

// Opens `path` with `real`, unless this is the open to fail.
std::FILE* fopen_or_fail(fopen_fn real, const char* path, const char* mode) {
  if (!is_counter_path(path) && strikes("fopen")) return failed<std::FILE*>(nullptr);
  return real(path, mode);
}

// Writes with `real` (fwrite or its unlocked twin, counted alike), unless
// this is the write to fail.
std::size_t fwrite_or_fail(fwrite_fn real, const void* data, std::size_t size, std::size_t count,
                           std::FILE* stream) {
  if (size == 0 || spared(stream) || !strikes("fwrite")) return real(data, size, count, stream);
  const std::size_t bytes = std::min(wanted().pass, size * count) / size;
  return failed(real(data, size, bytes, stream));
}

// The mode argument of an open that creates a file.
mode_t mode_of(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

// Opens with `real` unless this is the open to fail.
int open_or_fail(open_fn real, const char* path, int flags, mode_t mode) {
  if (!is_counter_path(path) && strikes("open")) return failed(-1);
  return real(path, flags, mode);
}

int openat_or_fail(openat_fn real, int dir, const char* path, int flags, mode_t mode) {
  if (!is_counter_path(path) && strikes("open")) return failed(-1);
  return real(dir, path, flags, mode);
}

// The descriptor whose file a cut-short read has ended, if any.
int cut_fd = -1;

// Writes with `real` unless this is the write to fail, which moves at most
// PASS bytes.
ssize_t write_or_fail(write_fn real, int fd, const void* data, std::size_t size) {
  if (size == 0 || spared_fd(fd) || !strikes("write")) return real(fd, data, size);
  const std::size_t bytes = std::min(wanted().pass, size);
  if (bytes == 0) return failed<ssize_t>(-1);
  return failed(real(fd, data, bytes));
}

// Calls `real` on `fd` unless this is the call to fail, which does nothing.
template <typename Fn, typename... Args>
int fd_call_or_fail(Fn real, const char* call, int fd, Args... args) {
  if (!spared_fd(fd) && strikes(call)) return failed(-1);
  return real(fd, args...);
}

}  // namespace

// The calls, each failing when its turn comes.
extern "C" {

std::FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<fopen_fn>("fopen");
  return fopen_or_fail(real, path, mode);
}

std::FILE* fopen64(const char* path, const char* mode) {
  static const auto real = next<fopen_fn>("fopen64");
  return fopen_or_fail(real, path, mode);
}

std::size_t fread(void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  static const auto real = next<fread_fn>("fread");
  if (size == 0 || spared(stream) || !strikes("fread")) return real(data, size, count, stream);
  const std::size_t bytes = std::min(wanted().pass, size * count) / size;
  return failed(real(data, size, bytes, stream));
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  static const auto real = next<fwrite_fn>("fwrite");
  return fwrite_or_fail(real, data, size, count, stream);
}

std::size_t fwrite_unlocked(const void* data, std::size_t size, std::size_t count,
                            std::FILE* stream) {
  static const auto real = next<fwrite_fn>("fwrite_unlocked");
  return fwrite_or_fail(real, data, size, count, stream);
}

int fclose(std::FILE* stream) {
  static const auto real = next<fclose_fn>("fclose");
  if (spared(stream) || !strikes("fclose")) return real(stream);
  __fpurge(stream);
  real(stream);
  return failed(EOF);
}

int open(const char* path, int flags, ...) {
  static const auto real = next<open_fn>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_or_fail(real, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static const auto real = next<open_fn>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return open_or_fail(real, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static const auto real = next<openat_fn>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return openat_or_fail(real, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  static const auto real = next<openat_fn>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return openat_or_fail(real, dir, path, flags, mode);
}

ssize_t read(int fd, void* data, std::size_t size) {
  static const auto real = next<read_fn>("read");
  if (fd == cut_fd) return 0;
  if (size == 0 || spared_fd(fd) || !strikes("read")) return real(fd, data, size);
  const std::size_t bytes = std::min(wanted().pass, size);
  if (bytes == 0) return failed<ssize_t>(-1);
  cut_fd = fd;
  return failed(real(fd, data, bytes));
}

ssize_t write(int fd, const void* data, std::size_t size) {
  static const auto real = next<write_fn>("write");
  return write_or_fail(real, fd, data, size);
}

int close(int fd) {
  static const auto real = next<close_fn>("close");
  if (fd == cut_fd) cut_fd = -1;
  if (spared_fd(fd) || !strikes("close")) return real(fd);
  real(fd);
  return failed(-1);
}

int fstat(int fd, struct stat* st) {
  static const auto real = next<fstat_fn>("fstat");
  return fd_call_or_fail(real, "fstat", fd, st);
}

int fstat64(int fd, struct stat64* st) {
  using fstat64_fn = int (*)(int, struct stat64*);
  static const auto real = next<fstat64_fn>("fstat64");
  return fd_call_or_fail(real, "fstat", fd, st);
}

int fchmod(int fd, mode_t mode) {
  static const auto real = next<fchmod_fn>("fchmod");
  return fd_call_or_fail(real, "fchmod", fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static const auto real = next<fchown_fn>("fchown");
  return fd_call_or_fail(real, "fchown", fd, owner, group);
}

int ftruncate(int fd, off_t length) {
  static const auto real = next<ftruncate_fn>("ftruncate");
  return fd_call_or_fail(real, "ftruncate", fd, length);
}

int ftruncate64(int fd, off64_t length) {
  using ftruncate64_fn = int (*)(int, off64_t);
  static const auto real = next<ftruncate64_fn>("ftruncate64");
  return fd_call_or_fail(real, "ftruncate", fd, length);
}

int rename(const char* from, const char* to) {
  static const auto real = next<rename_fn>("rename");
  if (strikes("rename")) return failed(-1);
  return real(from, to);
}

}  // extern "C"
