/*
 * Gives Windows builds 64-bit stream seeks and positions through the C runtime's _fseeki64 and
 * _ftelli64.
 */
#include "audio/stream_offset.h"

namespace audio {

bool seek_stream(std::FILE* stream, std::int64_t offset, int whence) {
  return _fseeki64(stream, offset, whence) == 0;
}

std::int64_t stream_position(std::FILE* stream) { return _ftelli64(stream); }

}  // namespace audio
