// Whether standard input still holds bytes, for a sound stream whose header
// gave a placeholder length.
#ifndef AUDIO_MORE_INPUT_H_
#define AUDIO_MORE_INPUT_H_

namespace audio {

// Reads one more byte from standard input (file descriptor 0): true if one
// came. Blocks until a byte or the end arrives, as any read of the input.
bool more_input();

}  // namespace audio

#endif  // AUDIO_MORE_INPUT_H_
