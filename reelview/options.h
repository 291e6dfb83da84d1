// reelview's command line:
//
//   reelview [OPTION]... INPUT [OUTPUT]
//
// OUTPUT's name chooses what is written: a name ending in .svg a picture, in
// .html a page (either case, also a name that is only the ending, ".svg");
// by default INPUT's name with its extension replaced by .svg.
#ifndef REELVIEW_OPTIONS_H_
#define REELVIEW_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/path_options.h"
#include "reelview/draw.h"
#include "tapeimage/tape_stream.h"

namespace reelview {

// What the command line asks for.
struct options {
  std::string input;
  std::string output;
  bool html = false;
  std::optional<std::int64_t> from_us, to_us;
  int width = default_width;
  tapeimage::order_choice order = tapeimage::order_choice::find;
  bool order_given = false;  // --bit-order was on the command line
  std::optional<std::int64_t> tape_rate;
  decode::path_options path;            // a recording's signal path
  std::vector<std::string> path_given;  // its options on the command line, as --NAME
  bool quiet = false;
};

// What the command line asks for.
enum class request { draw, help, version, wrong };

// Reads the command line into *o; on `wrong`, *error says what is wrong.
request parse_command_line(int argc, char** argv, options* o, std::string* error);

// OUTPUT when none is given: INPUT with its extension replaced by ".svg"
// (".svg" appended if it has none).
std::string default_output(const std::string& input);

// The text of --help.
extern const std::string help_text;

}  // namespace reelview

#endif  // REELVIEW_OPTIONS_H_
