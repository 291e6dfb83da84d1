// 64-bit positions in a stdio stream on every platform (fseeko and ftello
// on POSIX, _fseeki64 and _ftelli64 on Windows).
#ifndef AUDIO_STREAM_OFFSET_H_
#define AUDIO_STREAM_OFFSET_H_

#include <cstdint>
#include <cstdio>

namespace audio {

// Moves `stream` to `offset` from `whence` (SEEK_SET, SEEK_CUR, SEEK_END);
// true on success.
bool seek_stream(std::FILE* stream, std::int64_t offset, int whence);

// The current position of `stream`, or -1 on failure.
std::int64_t stream_position(std::FILE* stream);

}  // namespace audio

#endif  // AUDIO_STREAM_OFFSET_H_
