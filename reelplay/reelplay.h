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
#include <optional>
#include <string>
#include <string_view>

namespace reelplay {

// The lowest and highest sound rate -r takes.
inline constexpr std::uint32_t min_sound_rate = 1000;
inline constexpr std::uint32_t max_sound_rate = 768000;

// OUTPUT when none is given: TAPE with its ".tap" extension (any case)
// replaced by ".wav", else TAPE with ".wav" appended.
std::string default_output(std::string_view tape);

// The sound rate for a tape of `tape_rate` Hz when none is given: the
// tape's own rate from 8000 to 384000 Hz, else 44100.
std::uint32_t default_sound_rate(std::uint32_t tape_rate);

// How long `frames` sound samples play at `rate` Hz, as "m:ss.mmm"
// rounded half up to the millisecond (minutes unbounded).
std::string format_duration(std::uint64_t frames, std::uint32_t rate);

// A whole number from `text` within [low, high], all of it digits after an
// optional sign; nothing otherwise.
std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high);

// A decimal number from `text` within [low, high] ("-6", "4000", "-3.5");
// nothing otherwise.
std::optional<double> parse_decimal(std::string_view text, double low, double high);

// Runs the program with its command line; returns the exit status.
int run(int argc, char** argv);

}  // namespace reelplay

#endif  // REELPLAY_REELPLAY_H_
