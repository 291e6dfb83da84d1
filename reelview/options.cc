/*
 * Parses reelview's command line with getopt_long over one table: the program's own options
 * followed by those of the decode signal path. Each option code is first offered to
 * decode::take_path_option and only goes to take_own_option if that one does not claim it; --help
 * and --version end parsing at once. Once the options are read, check_names takes the one or two
 * names left, works out the picture type from OUTPUT's ending, and checks that --to lies after
 * --from.
 */
#include "reelview/options.h"

#include <getopt.h>

#include <iterator>

#include "cli/bad_option.h"
#include "cli/parse_number.h"
#include "reelview/time_text.h"

namespace reelview {

namespace {

// Starting at 256 keeps these codes above every one-byte short-option letter, so getopt_long can
// never return one of them for a short option: kFrom is 256, kTo 257, and so on.
enum long_only : int { kFrom = 256, kTo, kBitOrder, kTapeRate, kHelp, kVersion };

// The program's own options; the signal path's follow them (decode/).
const option kOwnOptions[] = {
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"width", required_argument, nullptr, 'w'},
    {"bit-order", required_argument, nullptr, kBitOrder},
    {"tape-rate", required_argument, nullptr, kTapeRate},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
};

// Lower-case ASCII.
std::string lower(std::string text) {
  for (char& c : text) {
    // Only ASCII A to Z change, so the bytes of a UTF-8 name pass through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Where `path`'s last part begins.
std::size_t base_of(const std::string& path) {
  // Both kinds of slash end a directory: "a\\b.svg" gives 2, "b.svg" gives 0.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The extension of `path`'s last part, with its dot, or "" (a name that
// only begins with a dot, ".hidden", has none).
std::string extension(const std::string& path) {
  const std::size_t base = base_of(path);
  const std::size_t dot = path.rfind('.');
  // A dot at or before the base belongs to a directory or begins a hidden name: "dir.d/file" finds
  // the dot at 3 with the base at 6, and ".hidden" has both at 0, so each gives "".
  if (dot == std::string::npos || dot <= base) return "";
  return path.substr(dot);
}

// The name of the signal path's option `code` as --NAME, from `table`.
std::string long_name(const std::vector<option>& table, int code) {
  for (const option& o : table) {
    // The skipped null name is the all-zero entry that ends the table. A code with no long name
    // gives "".
    if (o.name != nullptr && o.val == code) return std::string("--") + o.name;
  }
  return "";
}

// A time option's value into *to; false with the reason in *error.
bool take_time(const char* value, std::optional<std::int64_t>* to, std::string* error) {
  // A null value becomes "", so the error text can still quote the argument.
  const std::string arg = value != nullptr ? value : "";
  const auto t = parse_time(arg);
  if (!t) {
    *error = "invalid time '" + arg + "': SECONDS, M:SS or H:MM:SS, with up to six decimals";
    return false;
  }
  *to = *t;
  return true;
}

// Takes option `c` of reelview's own with `value` into *o; false with the
// reason in *error.
bool take_own_option(int c, const char* value, options* o, std::string* error) {
  const std::string arg = value != nullptr ? value : "";
  switch (c) {
    case kFrom:
      return take_time(value, &o->from_us, error);
    case kTo:
      return take_time(value, &o->to_us, error);
    case 'w': {
      const auto v = cli::parse_whole(arg, min_width, max_width);
      if (!v) {
        *error = "invalid width '" + arg + "': a whole number of pixels from " +
                 std::to_string(min_width) + " to " + std::to_string(max_width);
        return false;
      }
      o->width = static_cast<int>(*v);
      return true;
    }
    case kBitOrder: {
      const auto choice = tapeimage::parse_order_choice(arg);
      if (!choice) {
        *error = "invalid bit order '" + arg + "': auto, msb or lsb";
        return false;
      }
      o->order = *choice;
      // Records that the order was chosen on the command line, even when the choice is auto.
      o->order_given = true;
      return true;
    }
    case kTapeRate: {
      const auto v = cli::parse_whole(arg, 1, INT32_MAX);
      if (!v) {
        *error = "invalid tape rate '" + arg + "': a whole number of Hz from 1 to " +
                 std::to_string(INT32_MAX);
        return false;
      }
      o->tape_rate = *v;
      return true;
    }
    // Only 'q' and the codes above get here, because parse_command_line handles help, version, ':'
    // and '?' before it calls this.
    default:  // 'q'
      o->quiet = true;
      return true;
  }
}

// Checks the two names and the stretch once the options are read.
request check_names(int argc, char** argv, options* o, std::string* error) {
  // Stores the text and returns wrong, so each check below is a single return.
  auto wrong = [&](const std::string& text) {
    *error = text;
    return request::wrong;
  };
  // GNU getopt_long moves the non-option arguments to the end, so optind now points at INPUT.
  const int left = argc - optind;
  if (left < 1) return wrong("no tape image or recording named");
  if (left > 2) return wrong(std::string("too many arguments: '") + argv[optind + 2] + "'");
  o->input = argv[optind];
  // Only a bare "-" is refused; "./-" names a file called - and passes.
  if (o->input == "-") {
    return wrong(
        "the input is read from a file, not from standard input (the picture needs its length "
        "before it begins); name a file, ./- for one named -");
  }
  o->output = left == 2 ? argv[optind + 1] : default_output(o->input);
  // A name that is only the ending (".svg", "pictures/.html") is a file of
  // that type too: nothing else could be meant.
  std::string ext = lower(extension(o->output));
  // A name that is only the ending, such as "pictures/.html", has no extension, so its last part
  // ".html" is used as one. A name such as "out" gives "out" and is refused. "A.SVG" lowers to
  // ".svg".
  if (ext.empty()) ext = lower(o->output.substr(base_of(o->output)));
  if (ext != ".svg" && ext != ".html") {
    return wrong("'" + o->output + "': unknown picture type; name it .svg or .html");
  }
  o->html = ext == ".html";
  // Without --from the start is 0, so --to 0 alone is wrong. --from without --to passes this
  // check.
  if (o->to_us && *o->to_us <= o->from_us.value_or(0)) {
    return wrong(o->from_us ? "--to must come after --from" : "--to must come after the start, 0");
  }
  return request::draw;
}

}  // namespace

// The decode path's own help text is spliced in between reelview's options and the closing lines.
const std::string help_text =
    std::string(
        "Usage: reelview [OPTION]... INPUT [OUTPUT]\n"
        "Draw a tape image (old or new layout) or a recording of one (any sound file\n"
        "reelrecord reads) as a picture: an overview, a map of pulse lengths against\n"
        "time and a histogram of pulse lengths.\n"
        "\n"
        "OUTPUT's extension chooses what is written: .svg (a picture) or .html (a page\n"
        "with the picture, the input's facts, zoom by dragging and a pointer readout);\n"
        "default: INPUT with its extension replaced by .svg.\n"
        "\n"
        "      --from TIME           draw the stretch from TIME on (SECONDS, M:SS or\n"
        "                            H:MM:SS, with decimals: 83.5, 1:23.5), and the\n"
        "                            signal itself above the views\n"
        "      --to TIME             draw the stretch up to TIME\n"
        "  -w, --width PX            the picture's width, 400 to 20000 (1600)\n"
        "      --bit-order auto|msb|lsb\n"
        "                            a tape: which bit of a byte holds the first sample\n"
        "                            (default auto: found from the signal, else msb)\n"
        "      --tape-rate HZ        a tape: its rate instead of its header's; a\n"
        "                            recording: the rate of the tape it makes (the\n"
        "                            sound's)\n"
        "A recording goes through reelrecord's signal path, with its options:\n") +
    decode::path_options_help +
    "  -q, --quiet               no summary line\n"
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 if the picture was written, 1 if a file could not be read or\n"
    "written, 2 for a wrong command line.\n";

std::string default_output(const std::string& input) {
  const std::string ext = extension(input);
  // "tape.tap" gives "tape.svg", "tape" gives "tape.svg", and ".hidden" (no extension) gives
  // ".hidden.svg".
  return input.substr(0, input.size() - ext.size()) + ".svg";
}

request parse_command_line(int argc, char** argv, options* o, std::string* error) {
  std::vector<option> table(std::begin(kOwnOptions), std::end(kOwnOptions));
  table.insert(table.end(), decode::path_long_options.begin(), decode::path_long_options.end());
  // getopt_long finds the end of the table by this all-zero entry.
  table.push_back({nullptr, 0, nullptr, 0});
  // The leading ':' makes getopt_long return ':' for a missing value instead of '?', so the two
  // get different messages. 'w' takes a value and 'q' takes none.
  const std::string shorts = std::string(":w:q") + decode::path_short_options;
  // This silences getopt's own messages, since the messages are built from the table instead.
  opterr = 0;
  optind = 0;  // starts afresh, also when called again
  int c = 0;
  while ((c = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr)) != -1) {
    // True means the path claimed the code. A non-empty error then means its value was bad;
    // otherwise the option is recorded as --NAME in path_given.
    if (decode::take_path_option(c, optarg, &o->path, error)) {
      if (!error->empty()) return request::wrong;
      o->path_given.push_back(long_name(table, c));
      continue;
    }
    switch (c) {
      case kHelp:
        return request::help;
      case kVersion:
        return request::version;
      case ':':
        *error = cli::missing_value(table.data(), argv[optind - 1], optopt);
        return request::wrong;
      case '?':
        *error = cli::bad_option(table.data(), argv[optind - 1], optopt);
        return request::wrong;
      default:
        if (!take_own_option(c, optarg, o, error)) return request::wrong;
    }
  }
  // This is reached only once every option is taken, so --help and --version win even when no
  // names are given.
  return check_names(argc, argv, o, error);
}

}  // namespace reelview
