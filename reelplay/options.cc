/*
 * Turns reelplay's argument vector into an options value and a request. parse_command_line walks
 * the options with getopt_long and hands each valued option to take_value, which range-checks it
 * and stores it in *o. It then passes the remaining operands to take_arguments, which fills the
 * tape and output names and falls back to default_output when no output is named. The first error
 * stops parsing with request::wrong and a message in *error, and help and version return as soon
 * as they are seen. Fields the command line never names keep whatever *o held before the call.
 */
#include "reelplay/options.h"

#include <getopt.h>

#include <cstdint>

#include "cli/bad_option.h"
#include "cli/parse_number.h"

namespace reelplay {

namespace {

// Long options without a short form.
enum : int { kBitOrder = 256, kLowpass, kTapeRate, kHelpOption, kVersionOption };

}  // namespace

// Every option and range named here has to match take_value and the option table, and the program
// test looks for each long option's name in this text.
const char* const help_text =
    "Usage: reelplay [OPTION]... TAPE [OUTPUT]\n"
    "Play a tape image (old or new layout) into a sound file.\n"
    "\n"
    "OUTPUT defaults to TAPE with its .tap extension replaced by .wav; its\n"
    "extension chooses the type: .wav, .flac, .aif or .aiff.\n"
    "\n"
    "  -r, --rate HZ          sound sample rate (default: the tape's rate when it\n"
    "                         lies in 8000..384000, else 44100; FLAC: at most\n"
    "                         655350)\n"
    "  -b, --bits 8|16|24     sample width (default 16; FLAC: 16 or 24)\n"
    "  -l, --level DB         peak level of the square wave in dBFS (default -6)\n"
    "  -i, --invert           a 1 sample low instead of high\n"
    "      --bit-order auto|msb|lsb\n"
    "                         which bit of a byte holds the first sample\n"
    "                         (default auto: found from the signal, else msb)\n"
    "      --lowpass HZ       second-order low-pass filter at HZ, 0 for off\n"
    "                         (default off)\n"
    "      --tape-rate HZ     the tape's rate, instead of its header's\n"
    "  -q, --quiet            no summary line and no progress\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 if the sound file was written, 1 if a file could not be\n"
    "read or written, 2 for a wrong command line.\n";

namespace {

// Takes the value `arg` of option `c` (one of rate, bits, level, bit order,
// low-pass, tape rate) into *o; false, with *error, if it is wrong.
bool take_value(int c, const std::string& arg, options* o, std::string* error) {
  // Only the six valued options reach this switch, so default stands for kTapeRate alone.
  switch (c) {
    case 'r':
      if (const auto v = cli::parse_whole(arg, min_sound_rate, max_sound_rate)) {
        o->rate = static_cast<std::uint32_t>(*v);
        return true;
      }
      *error = "invalid rate '" + arg + "': a whole number of Hz from " +
               std::to_string(min_sound_rate) + " to " + std::to_string(max_sound_rate);
      return false;
    case 'b':
      // parse_whole admits 8..24, and the second test then drops the widths in between, such as
      // 12.
      if (const auto v = cli::parse_whole(arg, 8, 24); v && (*v == 8 || *v == 16 || *v == 24)) {
        o->bits = static_cast<unsigned>(*v);
        return true;
      }
      *error = "invalid sample width '" + arg + "': 8, 16 or 24";
      return false;
    case 'l':
      if (const auto v = cli::parse_decimal(arg, -120, 0)) {
        o->level_db = *v;
        return true;
      }
      *error = "invalid level '" + arg + "': dBFS from -120 to 0";
      return false;
    case kBitOrder:
      if (const auto choice = tapeimage::parse_order_choice(arg)) {
        o->order = *choice;
        return true;
      }
      *error = "invalid bit order '" + arg + "': auto, msb or lsb";
      return false;
    case kLowpass:
      // The bound is half the highest sound rate: 768000 / 2.0 = 384000 Hz, and 0 passes as the
      // value that turns the filter off.
      if (const auto v = cli::parse_decimal(arg, 0, max_sound_rate / 2.0)) {
        o->lowpass_hz = *v;
        return true;
      }
      *error = "invalid low-pass frequency '" + arg + "': Hz up to " +
               std::to_string(max_sound_rate / 2) + ", 0 for off";
      return false;
    default:  // kTapeRate
      // INT32_MAX, 2147483647, keeps the rate within a signed 32-bit value even though it is
      // stored unsigned.
      if (const auto v = cli::parse_whole(arg, 1, INT32_MAX)) {
        o->tape_rate = static_cast<std::uint32_t>(*v);
        return true;
      }
      *error = "invalid tape rate '" + arg + "': a whole number of Hz from 1 to " +
               std::to_string(INT32_MAX);
      return false;
  }
}

// Takes the arguments after the options, argv[first] on: TAPE and OUTPUT.
request take_arguments(int argc, char** argv, int first, options* o, std::string* error) {
  // first is getopt's optind, so left counts the words after the options; GNU getopt_long has
  // already moved operands mixed among the options to the end.
  const int left = argc - first;
  if (left < 1) {
    *error = "no tape image named";
    return request::wrong;
  }
  if (left > 2) {
    *error = std::string("too many arguments: '") + argv[first + 2] + "'";
    return request::wrong;
  }
  o->tape = argv[first];
  if (o->tape == "-") {
    // The sound file's header needs the tape's length before any sample.
    *error =
        "a tape is read from a file, not from standard input (its length must be known before "
        "the sound file begins); give the tape's name";
    return request::wrong;
  }
  // With one operand, OUTPUT comes from the tape's name: 'a/B.TAP' becomes 'a/B.wav'.
  o->output = left == 2 ? argv[first + 1] : default_output(o->tape);
  return request::play;
}

}  // namespace

request parse_command_line(int argc, char** argv, options* o, std::string* error) {
  // Each entry gives a name, whether it takes a value, and the code returned; the enum codes start
  // at 256 so they can't clash with the letters in the option string.
  static const option kLong[] = {
      {"rate", required_argument, nullptr, 'r'},
      {"bits", required_argument, nullptr, 'b'},
      {"level", required_argument, nullptr, 'l'},
      {"invert", no_argument, nullptr, 'i'},
      {"bit-order", required_argument, nullptr, kBitOrder},
      {"lowpass", required_argument, nullptr, kLowpass},
      {"tape-rate", required_argument, nullptr, kTapeRate},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the messages below replace getopt's own
  optind = 0;  // starts afresh, also when called again
  int c;
  // The leading ':' makes getopt_long return ':' rather than '?' for a missing value, which keeps
  // that case apart from an unknown option.
  while ((c = getopt_long(argc, argv, ":r:b:l:iq", kLong, nullptr)) != -1) {
    switch (c) {
      case 'i':
        o->invert = true;
        break;
      case 'q':
        o->quiet = true;
        break;
      case kHelpOption:
        return request::help;
      case kVersionOption:
        return request::version;
      case ':':
        *error = cli::missing_value(kLong, argv[optind - 1], optopt);
        return request::wrong;
      case 'r':
      case 'b':
      case 'l':
      case kBitOrder:
      case kLowpass:
      case kTapeRate:
        // The guard turns a missing optarg into an empty string, so take_value never sees a null
        // pointer.
        if (!take_value(c, optarg != nullptr ? optarg : "", o, error)) return request::wrong;
        break;
      // Here c is '?': an unknown or ambiguous option, or a value given to a flag, as in
      // --quiet=1.
      default:
        *error = cli::bad_option(kLong, argv[optind - 1], optopt);
        return request::wrong;
    }
  }
  return take_arguments(argc, argv, optind, o, error);
}

std::string default_output(std::string_view tape) {
  // Both separators count, so a name written with backslashes keeps its folder too.
  const std::size_t slash = tape.find_last_of("/\\");
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  // The extension must lie wholly after the last separator: for 'a.tap/b', base is 6 and the size
  // 7 is under 10, so the result is 'a.tap/b.wav'.
  if (tape.size() >= base + 4) {
    const std::string_view ext = tape.substr(tape.size() - 4);
    // Only ASCII capitals are folded, so '.TAP' and '.Tap' match as '.tap' does.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (ext[0] == '.' && lower(ext[1]) == 't' && lower(ext[2]) == 'a' && lower(ext[3]) == 'p') {
      return std::string(tape.substr(0, tape.size() - 4)) + ".wav";
    }
  }
  // A name without that ending gains '.wav': 'game' gives 'game.wav', and 'x.tape' gives
  // 'x.tape.wav', since its last four characters don't start with '.'.
  return std::string(tape) + ".wav";
}

}  // namespace reelplay
