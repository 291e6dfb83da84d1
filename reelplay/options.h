// reelplay's command line:
//
//   reelplay [OPTIONS] TAPE [OUTPUT]
//
// OUTPUT defaults to TAPE with its ".tap" extension (any case) replaced by
// ".wav", else TAPE with ".wav" appended; its extension picks the sound
// file's type.
#ifndef REELPLAY_OPTIONS_H_
#define REELPLAY_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tapeimage/tape_stream.h"

namespace reelplay {

// The lowest and highest sound rate -r takes.
inline constexpr std::uint32_t min_sound_rate = 1000;
inline constexpr std::uint32_t max_sound_rate = 768000;

// How the bit order is chosen.
using tapeimage::order_choice;

// What the command line asked for.
struct options {
  std::string tape;
  std::string output;
  std::optional<std::uint32_t> rate;
  unsigned bits = 16;
  double level_db = -6;
  bool invert = false;
  order_choice order = order_choice::find;
  double lowpass_hz = 0;
  std::optional<std::uint32_t> tape_rate;
  bool quiet = false;
};

// What the command line asks for.
enum class request { play, help, version, wrong };

// Reads the command line into *o; on `wrong`, *error says what is wrong.
request parse_command_line(int argc, char** argv, options* o, std::string* error);

// OUTPUT when none is given: TAPE with its ".tap" extension (any case)
// replaced by ".wav", else TAPE with ".wav" appended.
std::string default_output(std::string_view tape);

// The text of --help, its usage line first.
extern const char* const help_text;

}  // namespace reelplay

#endif  // REELPLAY_OPTIONS_H_
