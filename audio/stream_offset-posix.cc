#include "audio/stream_offset.h"

#include <sys/types.h>

namespace audio {

// off_t is 64 bits here: the build asks for large-file offsets.
static_assert(sizeof(off_t) >= 8, "sound files past 2 GiB need 64-bit offsets");

bool seek_stream(std::FILE* stream, std::int64_t offset, int whence) {
  return fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t stream_position(std::FILE* stream) { return ftello(stream); }

}  // namespace audio
