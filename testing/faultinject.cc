// A fault injector for the end-to-end tests, loaded into a program with
// LD_PRELOAD. It makes one chosen stdio call on a file fail, as a failing
// disk would, and passes every other call through untouched.
//
// TAPE_FAULT=CALL:N:ERRNO[:PASS] picks the Nth call (from 1) of CALL, one of
// fopen, fread, fwrite (fwrite_unlocked counts as fwrite) or fclose; that
// call sets errno to ERRNO and fails:
//   fopen   returns no stream and opens nothing;
//   fread   moves PASS bytes (default 0) and reports that short count;
//   fwrite  moves PASS bytes (default 0) and reports that short count (a
//           write of no bytes has nothing to fail);
//   fclose  throws away the buffered output, closes, and returns EOF, as
//           when the last flush fails.
// Calls on standard input, output and error, and on streams made by fdopen
// (the coverage counters that a program built for coverage writes at exit),
// are neither counted nor failed.
#include <dlfcn.h>
#include <stdio_ext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The fault asked for in TAPE_FAULT.
struct fault {
  char call[8] = "";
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
        std::sscanf(setting, "%7[a-z]:%ld:%d:%lu", f.call, &f.nth, &f.error, &pass) < 3) {
      f = fault{};
    }
    f.pass = pass;
  }
  return f;
}

// Streams made by fdopen and not yet closed.
std::FILE* counter_files[16];

// True if `stream` was made by fdopen.
bool is_counter_file(std::FILE* stream) {
  for (std::FILE* f : counter_files) {
    if (f != nullptr && f == stream) return true;
  }
  return false;
}

// Counts a call of `call` and tells whether it is the one to fail.
bool strikes(const char* call, std::FILE* stream) {
  if (stream == stdin || stream == stdout || stream == stderr) return false;
  if (is_counter_file(stream)) return false;
  const fault& f = wanted();
  if (std::strcmp(f.call, call) != 0) return false;
  static long seen = 0;
  return ++seen == f.nth;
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
using fdopen_fn = std::FILE* (*)(int, const char*);

// Opens `path` with `real`, unless this is the open to fail.
std::FILE* open_or_fail(fopen_fn real, const char* path, const char* mode) {
  if (strikes("fopen", nullptr)) {
    errno = wanted().error;
    return nullptr;
  }
  return real(path, mode);
}

// Writes with `real` (fwrite or its unlocked twin, counted alike), unless
// this is the write to fail.
std::size_t write_or_fail(fwrite_fn real, const void* data, std::size_t size, std::size_t count,
                          std::FILE* stream) {
  if (size == 0 || !strikes("fwrite", stream)) return real(data, size, count, stream);
  const std::size_t bytes = std::min(wanted().pass, size * count) / size;
  const std::size_t moved = real(data, size, bytes, stream);
  errno = wanted().error;
  return moved;
}

}  // namespace

// The stdio calls, each failing when its turn comes.
extern "C" {

std::FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<fopen_fn>("fopen");
  return open_or_fail(real, path, mode);
}

std::FILE* fopen64(const char* path, const char* mode) {
  static const auto real = next<fopen_fn>("fopen64");
  return open_or_fail(real, path, mode);
}

std::FILE* fdopen(int fd, const char* mode) {
  static const auto real = next<fdopen_fn>("fdopen");
  std::FILE* stream = real(fd, mode);
  for (std::FILE*& f : counter_files) {
    if (f == nullptr) {
      f = stream;
      break;
    }
  }
  return stream;
}

std::size_t fread(void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  static const auto real = next<fread_fn>("fread");
  if (size == 0 || !strikes("fread", stream)) return real(data, size, count, stream);
  const std::size_t bytes = std::min(wanted().pass, size * count) / size;
  const std::size_t moved = real(data, size, bytes, stream);
  errno = wanted().error;
  return moved;
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
  static const auto real = next<fwrite_fn>("fwrite");
  return write_or_fail(real, data, size, count, stream);
}

std::size_t fwrite_unlocked(const void* data, std::size_t size, std::size_t count,
                            std::FILE* stream) {
  static const auto real = next<fwrite_fn>("fwrite_unlocked");
  return write_or_fail(real, data, size, count, stream);
}

int fclose(std::FILE* stream) {
  static const auto real = next<fclose_fn>("fclose");
  for (std::FILE*& f : counter_files) {
    if (f != nullptr && f == stream) {
      f = nullptr;
      return real(stream);
    }
  }
  if (!strikes("fclose", stream)) return real(stream);
  __fpurge(stream);
  real(stream);
  errno = wanted().error;
  return EOF;
}

}  // extern "C"
