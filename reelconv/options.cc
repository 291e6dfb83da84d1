/*
 * Turns reelconv's command line into an options record and a request: convert, help, version, or
 * wrong with the reason written to *error. getopt_long walks the options first, each value checked
 * as it is met, so the first bad one ends parsing; then every remaining word but the last is an
 * input and the last is the output. The output format comes from --format or else from the
 * output's extension, and the checks that tie options together run only after all are read, so
 * their order on the line does not matter.
 */
#include "reelconv/options.h"

#include <getopt.h>

#include "cli/bad_option.h"
#include "cli/parse_number.h"
#include "cli/time_text.h"
#include "tapeimage/new_header.h"

namespace reelconv {

namespace {

// Long-only options get codes from 256 up, above any byte, so they can't be confused with the
// short letters 'r' and 'q' or with the ':' and '?' that getopt_long also returns.
enum : int {
  kFormat = 256,
  kLayout,
  kName,
  kProtect,
  kFormatCode,
  kCompression,
  kTzxBlock,
  kRate,
  kFrom,
  kTo,
  kHelp,
  kVersion
};

// The word in lower case.
std::string lower(std::string_view word) {
  // Only ASCII A-Z are folded; every other byte passes through unchanged.
  std::string s(word);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

const char* const help_text =
    "Usage: reelconv [OPTION]... INPUT... OUTPUT\n"
    "Convert tapes between our layouts (.tap), CSW, TZX and PZX; join several\n"
    "INPUTs in order, cut a part, resample.\n"
    "\n"
    "OUTPUT's extension (.tap, .csw, .tzx, .pzx) chooses its format; each\n"
    "INPUT's format is told from its content.\n"
    "\n"
    "      --format FORMAT    write tap, csw, tzx or pzx, whatever OUTPUT's name\n"
    "      --layout old|new   the layout of a .tap (default old)\n"
    "      --name TEXT        a new tape's name (up to 22 bytes)\n"
    "      --protect          a new tape's protect flag on\n"
    "      --format-code N    a new tape's format code, 0-255 (default 0)\n"
    "      --compression zrle|rle\n"
    "                         a CSW's data, or a TZX CSW block's (default zrle)\n"
    "      --tzx-block direct|csw\n"
    "                         a TZX as a direct recording block (0x15, default)\n"
    "                         or a CSW recording block (0x18)\n"
    "  -r, --rate HZ          resample every edge to HZ (default: the first\n"
    "                         input's rate; 44100 for pulses of no rate)\n"
    "      --from TIME        start at TIME (SECONDS, M:SS or H:MM:SS)\n"
    "      --to TIME          end at TIME\n"
    "  -q, --quiet            no progress line\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 if OUTPUT was written, 1 if a file could not be read or\n"
    "written, 2 for a wrong command line.\n";

// Case does not matter: "CSW" and "Csw" both give csw; any other word, the empty one included,
// gives no format.
std::optional<out_format> parse_format(std::string_view word) {
  const std::string w = lower(word);
  if (w == "tap") return out_format::tap;
  if (w == "csw") return out_format::csw;
  if (w == "tzx") return out_format::tzx;
  if (w == "pzx") return out_format::pzx;
  return std::nullopt;
}

std::optional<out_format> format_of_path(std::string_view path) {
  // Both slash and backslash end a folder name, so a dot in a folder name is never taken:
  // "x.csw/tape" has base "tape" and no format.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view base = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = base.rfind('.');
  // A name with no dot, or that is only an extension such as ".tzx", gives no format; "a.tar.TZX"
  // gives tzx, from the last dot.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return parse_format(base.substr(dot + 1));
}

request parse_command_line(int argc, char** argv, options* o, std::string* error) {
  // Each long name maps to the code the switch handles; rate and quiet use their short letters'
  // codes, so -r and --rate take one path.
  static const option kLong[] = {
      {"format", required_argument, nullptr, kFormat},
      {"layout", required_argument, nullptr, kLayout},
      {"name", required_argument, nullptr, kName},
      {"protect", no_argument, nullptr, kProtect},
      {"format-code", required_argument, nullptr, kFormatCode},
      {"compression", required_argument, nullptr, kCompression},
      {"tzx-block", required_argument, nullptr, kTzxBlock},
      {"rate", required_argument, nullptr, 'r'},
      {"from", required_argument, nullptr, kFrom},
      {"to", required_argument, nullptr, kTo},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  // opterr = 0 keeps getopt_long from printing its own messages, since errors go back through
  // *error; optind = 0 makes GNU getopt start over, so the function can be called more than once
  // in a process.
  opterr = 0;
  optind = 0;
  // Stores the text and returns request::wrong; options set before the failure stay in the record.
  auto wrong = [&](const std::string& text) {
    *error = text;
    return request::wrong;
  };
  // Set by --name, --protect and --format-code, whose need for the new layout is checked only
  // after every option is read.
  bool header_option = false;
  int c;
  // The leading ':' makes a missing value come back as ':' instead of '?', so it gets its own
  // message.
  while ((c = getopt_long(argc, argv, ":r:q", kLong, nullptr)) != -1) {
    // Options without a value leave optarg null, so arg is empty for them.
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case kFormat:
        o->format = parse_format(arg);
        if (!o->format) return wrong("invalid format '" + arg + "': tap, csw, tzx or pzx");
        break;
      case kLayout:
        if (arg != "old" && arg != "new") return wrong("invalid layout '" + arg + "': old or new");
        o->new_layout = arg == "new";
        break;
      case kName:
        // The limit counts bytes of the argument, not characters, so a multi-byte name reaches it
        // sooner.
        if (arg.size() > tapeimage::name_field_size) {
          return wrong("name '" + arg + "' is longer than 22 bytes");
        }
        o->name = arg;
        header_option = true;
        break;
      case kProtect:
        o->protect = true;
        header_option = true;
        break;
      case kFormatCode: {
        const auto v = cli::parse_whole(arg, 0, 255);
        if (!v) return wrong("invalid format code '" + arg + "': a whole number from 0 to 255");
        o->format_code = static_cast<unsigned>(*v);
        header_option = true;
        break;
      }
      case kCompression:
        if (arg != "zrle" && arg != "rle")
          return wrong("invalid compression '" + arg + "': zrle or rle");
        o->compression =
            arg == "rle" ? tapefile::csw_compression::rle : tapefile::csw_compression::zrle;
        break;
      case kTzxBlock:
        if (arg != "direct" && arg != "csw")
          return wrong("invalid TZX block '" + arg + "': direct or csw");
        o->block = arg == "csw" ? tapefile::tzx_block::csw : tapefile::tzx_block::direct;
        break;
      case 'r': {
        // Rates from 1 to 3500000 Hz are accepted; 0 is refused.
        const auto v = cli::parse_whole(arg, 1, 3500000);
        if (!v) return wrong("invalid rate '" + arg + "': a whole number of Hz from 1 to 3500000");
        o->rate = static_cast<std::uint32_t>(*v);
        break;
      }
      case kFrom:
      case kTo: {
        const auto t = cli::parse_time(arg);
        if (!t) return wrong("invalid time '" + arg + "': SECONDS, M:SS or H:MM:SS");
        (c == kFrom ? o->from : o->to) = *t;
        break;
      }
      case 'q':
        o->quiet = true;
        break;
      // --help and --version end parsing at once, so words after them go unchecked, while an error
      // met before them still wins.
      case kHelp:
        return request::help;
      case kVersion:
        return request::version;
      case ':':
        // argv[optind - 1] is the word getopt_long last consumed, passed with optopt so the
        // message can name the option.
        return wrong(cli::missing_value(kLong, argv[optind - 1], optopt));
      default:
        return wrong(cli::bad_option(kLong, argv[optind - 1], optopt));
    }
  }
  // left counts the words after the options: none means no input, exactly one is read as an input
  // with no output.
  const int left = argc - optind;
  if (left < 2) return wrong(left == 0 ? "no input named" : "no output named");
  for (int i = optind; i < argc - 1; ++i) {
    // Only inputs are checked for "-"; the last word is always the output.
    if (std::string_view(argv[i]) == "-") {
      return wrong("a tape is read from a file, not from standard input; give its name");
    }
    o->inputs.emplace_back(argv[i]);
  }
  o->output = argv[argc - 1];
  // --format, when given, wins over the output's extension.
  if (!o->format) o->format = format_of_path(o->output);
  if (!o->format) {
    return wrong("can't tell the format of '" + o->output +
                 "' from its name: give it a .tap, .csw, .tzx or .pzx extension, or --format");
  }
  // --layout new is needed by the header options, and itself needs a tap output, whether that came
  // from --format or the extension.
  if (header_option && !o->new_layout)
    return wrong("--name, --protect and --format-code need --layout new");
  if (o->new_layout && o->format != out_format::tap) return wrong("--layout is for a .tap output");
  // Equal times are refused too: --from 10 --to 10 leaves nothing to cut.
  if (o->from && o->to && *o->to <= *o->from) return wrong("--to must come after --from");
  return request::convert;
}

}  // namespace reelconv
