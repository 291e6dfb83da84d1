// A read-only stdio stream over a fuzz input, for the fuzz targets.
#ifndef FUZZ_BYTE_STREAM_H_
#define FUZZ_BYTE_STREAM_H_

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace fuzz {

// The bytes of a stream not yet handed to it.
struct byte_source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t piece;  // the most bytes one read hands out, at least 1
};

// Opens a stream that reads `source` in pieces of at most source->piece
// bytes, as a pipe or a slow device would deliver them.
inline std::FILE* open_bytes(byte_source* source) {
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    auto* self = static_cast<byte_source*>(cookie);
    const std::size_t n = std::min({size, self->size, self->piece});
    std::memcpy(buffer, self->data, n);
    self->data += n;
    self->size -= n;
    return static_cast<ssize_t>(n);
  };
  return fopencookie(source, "r", io);
}

// Reports the broken property `what` and ends the run as a finding.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz

#endif  // FUZZ_BYTE_STREAM_H_
