// reelrecord's command line:
//
//   reelrecord [OPTIONS] AUDIO [TAPE]
//
// TAPE defaults to AUDIO with its extension replaced by ".tap" (".tap"
// appended if it has none); AUDIO "-" is standard input and then needs TAPE.
#ifndef REELRECORD_OPTIONS_H_
#define REELRECORD_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "decode/path_options.h"
#include "tapeimage/bit_order.h"

namespace reelrecord {

// Everything the command line says.
struct options {
  std::string audio;
  std::string tape;
  std::optional<std::int64_t> rate;  // the tape's rate; default the sound's
  decode::path_options path;         // the signal path's settings
  bool new_layout = false;
  std::optional<std::string> name;
  int format = 0;
  tapeimage::bit_order order = tapeimage::bit_order::msb_first;
  bool stats = false;
  bool quiet = false;
};

// What the command line asks for.
enum class request { record, help, version, wrong };

// Reads the command line into *o; on `wrong`, *error says what is wrong.
request parse_command_line(int argc, char** argv, options* o, std::string* error);

// The default tape name for `audio`: its extension replaced by ".tap".
std::string default_tape_name(const std::string& audio);

// The default name in a new header: AUDIO's file name without folder and
// extension, cut to 22 bytes (never inside a UTF-8 character).
std::string default_header_name(const std::string& audio);

// `name` cut to at most 22 bytes, never inside a UTF-8 character.
std::string cut_name(const std::string& name);

// The text of --help.
extern const std::string help_text;

}  // namespace reelrecord

#endif  // REELRECORD_OPTIONS_H_
