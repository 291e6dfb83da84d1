/*
 * Turns reelrecord's command line into an options struct, and names the tape and the header when
 * the user gives none. parse_command_line joins the program's getopt table to the signal path's.
 * It offers each option to decode::take_path_option before its own switch, then checks the
 * operands, and last the rules that span several options. Both default names find the extension
 * through extension_dot, and header names pass through cut_name to stay within 22 bytes.
 */
#include "reelrecord/options.h"

#include <getopt.h>

#include <iterator>
#include <vector>

#include "cli/bad_option.h"
#include "cli/parse_number.h"

namespace reelrecord {

namespace {

// Long-only codes start at 256, above any one-byte short option letter, so getopt_long's return
// value never mixes the two; each later name takes the next number.
enum long_only {
  kLayout = 256,
  kName,
  kFormat,
  kBitOrder,
  kStats,
  kHelp,
  kVersion,
};

// The program's own options; the signal path's follow them (decode/).
const option kOwnOptions[] = {
    {"rate", required_argument, nullptr, 'r'},
    {"layout", required_argument, nullptr, kLayout},
    {"name", required_argument, nullptr, kName},
    {"format", required_argument, nullptr, kFormat},
    {"bit-order", required_argument, nullptr, kBitOrder},
    {"stats", no_argument, nullptr, kStats},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
};

// The position of the extension's dot in `path`'s last part, or npos.
std::size_t extension_dot(const std::string& path) {
  // Only the part after the last slash or backslash can hold the extension; for "dir.v2/side" the
  // dot at 3 lies before base 7, so npos results.
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A name that only begins with a dot (".hidden") has no extension.
  if (dot == std::string::npos || dot <= base) return std::string::npos;
  return dot;
}

}  // namespace

const std::string help_text =
    std::string(
        "Usage: reelrecord [OPTIONS] AUDIO [TAPE]\n"
        "Record the sound of a cassette (any file libsndfile reads: WAV, FLAC, AIFF, "
        "...)\n"
        "onto a tape image. TAPE defaults to AUDIO with its extension replaced by .tap;\n"
        "AUDIO - reads standard input.\n"
        "\n"
        "  -r, --rate HZ             the tape's sampling rate (default: the sound's)\n") +
    decode::path_options_help +
    "      --layout old|new      the tape image's header (old)\n"
    "      --name NAME           new layout: the name (AUDIO's, cut to 22 bytes)\n"
    "      --format N            new layout: the format code, 0 to 255 (0)\n"
    "      --bit-order msb|lsb   which bit of a byte holds its first sample (msb)\n"
    "      --stats               levels, clipping, noise floor, pauses, smoothing and\n"
    "                            pulse lengths after the summary\n"
    "  -q, --quiet               no summary line and no progress\n"
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 the tape was written, 1 it was not, 2 a wrong command line.\n";

// "side-a.flac" gives "side-a.tap", "side-a" gives "side-a.tap", and "x.tap" gives back "x.tap"
// itself.
std::string default_tape_name(const std::string& audio) {
  const std::size_t dot = extension_dot(audio);
  return (dot == std::string::npos ? audio : audio.substr(0, dot)) + ".tap";
}

std::string cut_name(const std::string& name) {
  if (name.size() <= 22) return name;
  std::size_t end = 22;
  // Back off to the start of a UTF-8 character if byte 22 continues one.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0u) == 0x80u) --end;
  // With 21 ASCII bytes and then a two-byte character, byte 22 is that character's second byte, so
  // end backs off to 21 and the whole character is dropped.
  return name.substr(0, end);
}

std::string default_header_name(const std::string& audio) {
  // Standard input has no file name to take, so the header name is empty.
  if (audio == "-") return "";
  const std::size_t slash = audio.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = extension_dot(audio);
  // extension_dot only returns a dot after base, so dot - base cannot underflow; npos as the
  // length keeps the rest of the name.
  return cut_name(audio.substr(base, dot == std::string::npos ? std::string::npos : dot - base));
}

request parse_command_line(int argc, char** argv, options* o, std::string* error) {
  // opterr = 0 stops getopt from printing its own messages; every error goes back through *error
  // instead.
  opterr = 0;
  optind = 0;  // starts afresh, also when called again
  int c = 0;
  auto wrong = [&](const std::string& text) {
    *error = text;
    return request::wrong;
  };
  std::vector<option> table(std::begin(kOwnOptions), std::end(kOwnOptions));
  table.insert(table.end(), decode::path_long_options.begin(), decode::path_long_options.end());
  table.push_back({nullptr, 0, nullptr, 0});
  // The leading ':' makes getopt_long return ':' for an option missing its value, which keeps that
  // case apart from the unknown options that fall to default.
  const std::string shorts = std::string(":r:q") + decode::path_short_options;
  while ((c = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr)) != -1) {
    const std::string value = optarg != nullptr ? optarg : "";
    // Path options are tried first: a true result means the option belonged to the path, and a
    // non-empty why means its value was refused.
    if (std::string why; decode::take_path_option(c, optarg, &o->path, &why)) {
      if (!why.empty()) return wrong(why);
      continue;
    }
    switch (c) {
      case 'r': {
        // The rate must be a whole number from 1 to 2147483647, so "0", "-1", "44100.5" and
        // "2147483648" are all refused.
        const auto v = cli::parse_whole(value, 1, 2147483647);
        if (!v) {
          return wrong("invalid rate '" + value + "': a whole number of Hz from 1 to 2147483647");
        }
        o->rate = *v;
        break;
      }
      case kLayout:
        if (value != "old" && value != "new") return wrong("--layout must be old or new");
        o->new_layout = value == "new";
        break;
      case kName:
        o->name = cut_name(value);
        break;
      case kFormat: {
        const auto v = cli::parse_whole(value, 0, 255);
        if (!v) return wrong("--format must be a whole number from 0 to 255");
        o->format = static_cast<int>(*v);
        break;
      }
      case kBitOrder:
        if (value != "msb" && value != "lsb") return wrong("--bit-order must be msb or lsb");
        o->order =
            value == "msb" ? tapeimage::bit_order::msb_first : tapeimage::bit_order::lsb_first;
        break;
      case kStats:
        o->stats = true;
        break;
      case 'q':
        o->quiet = true;
        break;
      case kHelp:
        return request::help;
      case kVersion:
        return request::version;
      case ':':
        // argv[optind - 1] is the word that held the failing option, and the message quotes it
        // together with optopt.
        return wrong(cli::missing_value(table.data(), argv[optind - 1], optopt));
      default:
        return wrong(cli::bad_option(table.data(), argv[optind - 1], optopt));
    }
  }
  const int left = argc - optind;
  if (left < 1) return wrong("no AUDIO file named");
  if (left > 2)
    return wrong(std::string("one AUDIO and one TAPE at most: '") + argv[optind + 2] +
                 "' is one too many");
  o->audio = argv[optind];
  if (left == 2) {
    o->tape = argv[optind + 1];
  } else if (o->audio == "-") {
    return wrong("reading standard input needs a TAPE name");
  } else {
    o->tape = default_tape_name(o->audio);
  }
  // This runs after every option is read, so --layout new may come before or after --name and
  // --format. --format 0 passes with the old layout because 0 is also the default.
  if ((o->name || o->format != 0) && !o->new_layout) {
    return wrong("--name and --format need --layout new");
  }
  return request::record;
}

}  // namespace reelrecord
