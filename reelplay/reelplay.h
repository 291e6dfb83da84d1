// The player: writes a tape image's one-bit signal, either layout, as a
// sound file (WAV, FLAC or AIFF), whole or not at all.
//
//   reelplay [OPTIONS] TAPE [OUTPUT]
//
// Old layout: the whole stream is played. New layout: the header's data
// size in bits when the stream holds that many, else the whole stream with
// a warning. The bit order is found from the signal unless given. The
// sound file's size is known before it is written (but FLAC's).
#ifndef REELPLAY_REELPLAY_H_
#define REELPLAY_REELPLAY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelplay {

// The sound rate for a tape of `tape_rate` Hz when none is given: the
// tape's own rate from 8000 to 384000 Hz, else 44100.
std::uint32_t default_sound_rate(std::uint32_t tape_rate);

// Past this size (4 GiB) the summary line gives the sound file's size, and
// a sound file that the disk has no room for is refused before a byte is
// written (a smaller one is tried, and fails as the disk fills, as any).
inline constexpr std::uint64_t large_sound = std::uint64_t{1} << 32;

// Why a sound file of `bytes` can't be written where `free` bytes are free
// (nothing: not known): "the sound would take 70.2 GiB but the disk has
// 12.3 GiB free" when it is past large_sound and larger than `free`, else "".
std::string room_problem(std::uint64_t bytes, std::optional<std::uint64_t> free);

// Runs the program with its command line; returns the exit status.
int run(int argc, char** argv);

}  // namespace reelplay

#endif  // REELPLAY_REELPLAY_H_
