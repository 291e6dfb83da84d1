// reelconv's command line: reelconv [OPTION]... INPUT... OUTPUT.
#ifndef REELCONV_OPTIONS_H_
#define REELCONV_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tapefile/csw.h"
#include "tapefile/tzx.h"

namespace reelconv {

// The file an output is written as.
enum class out_format { tap, csw, tzx, pzx };

// The format a word names (tap, csw, tzx, pzx; any case), or nothing.
std::optional<out_format> parse_format(std::string_view word);

// The format a path's extension names, or nothing.
std::optional<out_format> format_of_path(std::string_view path);

// What the command line asks for.
struct options {
  std::vector<std::string> inputs;
  std::string output;
  std::optional<out_format> format;  // --format, else by OUTPUT's extension
  bool new_layout = false;           // --layout new
  std::string name;                  // --name
  bool protect = false;              // --protect
  unsigned format_code = 0;          // --format-code
  tapefile::csw_compression compression = tapefile::csw_compression::zrle;
  tapefile::tzx_block block = tapefile::tzx_block::direct;
  std::optional<std::uint32_t> rate;  // --rate
  std::optional<std::int64_t> from;   // --from, microseconds
  std::optional<std::int64_t> to;     // --to, microseconds
  bool quiet = false;                 // -q: no progress line
};

// What to do.
enum class request { convert, help, version, wrong };

// The help text.
extern const char* const help_text;

// Reads the command line into *o; on `wrong`, *error says why.
request parse_command_line(int argc, char** argv, options* o, std::string* error);

}  // namespace reelconv

#endif  // REELCONV_OPTIONS_H_
