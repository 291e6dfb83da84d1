// The player: writes a tape image's one-bit signal, either layout, as a
// sound file (WAV, FLAC or AIFF), whole or not at all.
//
//   reelplay [OPTIONS] TAPE [OUTPUT]
//
// Old layout: the whole stream is played. New layout: the header's data
// size in bits when the stream holds that many, else the whole stream with
// a warning. The bit order is found from the signal unless given.
#ifndef REELPLAY_REELPLAY_H_
#define REELPLAY_REELPLAY_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace reelplay {

// The sound rate for a tape of `tape_rate` Hz when none is given: the
// tape's own rate from 8000 to 384000 Hz, else 44100.
std::uint32_t default_sound_rate(std::uint32_t tape_rate);

// Runs the program with its command line; returns the exit status.
int run(int argc, char** argv);

}  // namespace reelplay

#endif  // REELPLAY_REELPLAY_H_
