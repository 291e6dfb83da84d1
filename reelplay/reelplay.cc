#include "reelplay/reelplay.h"

#include <getopt.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/sound_writer.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/length.h"
#include "cli/parse_number.h"
#include "cli/progress.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "reelplay/render.h"
#include "tapeimage/bit_order.h"
#include "tapeimage/layout.h"
#include "tapeimage/le32.h"
#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"

#ifndef TAPE_VERSION
#define TAPE_VERSION "unknown"
#endif

namespace reelplay {

namespace {

constexpr const char* kProgram = "reelplay";

// Bytes of the tape read at a time.
constexpr std::size_t kReadSize = 64 * 1024;

const char kUsage[] = "Usage: reelplay [OPTION]... TAPE [OUTPUT]\n";

const char kHelp[] =
    "Play a tape image (old or new layout) into a sound file.\n"
    "\n"
    "OUTPUT defaults to TAPE with its .tap extension replaced by .wav; its\n"
    "extension chooses the type: .wav, .flac, .aif or .aiff.\n"
    "\n"
    "  -r, --rate HZ          sound sample rate (default: the tape's rate when it\n"
    "                         lies in 8000..384000, else 44100)\n"
    "  -b, --bits 8|16|24     sample width (default 16; FLAC: 16 or 24)\n"
    "  -l, --level DB         peak level of the square wave in dBFS (default -6)\n"
    "  -i, --invert           a 1 sample low instead of high\n"
    "      --bit-order auto|msb|lsb\n"
    "                         which bit of a byte holds the first sample\n"
    "                         (default auto: found from the signal, else msb)\n"
    "      --lowpass HZ       second-order low-pass filter at HZ (default off)\n"
    "      --tape-rate HZ     the tape's rate, instead of its header's\n"
    "  -q, --quiet            no summary line and no progress\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 if the sound file was written, 1 if a file could not be\n"
    "read or written, 2 for a wrong command line.\n";

// How the bit order is chosen.
enum class order_choice { find, msb, lsb };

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

// Says what was wrong with the command line and returns exit_usage.
int usage_error(const std::string& message) { return cli::usage_error(kProgram, message); }

// Long options without a short form.
enum : int { kBitOrder = 256, kLowpass, kTapeRate, kHelpOption, kVersionOption };

// Reads the command line into *o; returns -1 to go on, else an exit status.
int parse(int argc, char** argv, options* o) {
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
  int c;
  while ((c = getopt_long(argc, argv, ":r:b:l:iq", kLong, nullptr)) != -1) {
    const std::string arg = optarg != nullptr ? optarg : "";
    switch (c) {
      case 'r': {
        const auto v = cli::parse_whole(arg, min_sound_rate, max_sound_rate);
        if (!v) {
          return usage_error("invalid rate '" + arg + "': a whole number of Hz from " +
                             std::to_string(min_sound_rate) + " to " +
                             std::to_string(max_sound_rate));
        }
        o->rate = static_cast<std::uint32_t>(*v);
        break;
      }
      case 'b': {
        const auto v = cli::parse_whole(arg, 8, 24);
        if (!v || (*v != 8 && *v != 16 && *v != 24)) {
          return usage_error("invalid sample width '" + arg + "': 8, 16 or 24");
        }
        o->bits = static_cast<unsigned>(*v);
        break;
      }
      case 'l': {
        const auto v = cli::parse_decimal(arg, -120, 0);
        if (!v) return usage_error("invalid level '" + arg + "': dBFS from -120 to 0");
        o->level_db = *v;
        break;
      }
      case 'i':
        o->invert = true;
        break;
      case 'q':
        o->quiet = true;
        break;
      case kBitOrder:
        if (arg == "auto") {
          o->order = order_choice::find;
        } else if (arg == "msb") {
          o->order = order_choice::msb;
        } else if (arg == "lsb") {
          o->order = order_choice::lsb;
        } else {
          return usage_error("invalid bit order '" + arg + "': auto, msb or lsb");
        }
        break;
      case kLowpass: {
        const auto v = cli::parse_decimal(arg, 1, max_sound_rate / 2.0);
        if (!v) return usage_error("invalid low-pass frequency '" + arg + "': Hz above 0");
        o->lowpass_hz = *v;
        break;
      }
      case kTapeRate: {
        const auto v = cli::parse_whole(arg, 1, INT32_MAX);
        if (!v) {
          return usage_error("invalid tape rate '" + arg + "': a whole number of Hz from 1 to " +
                             std::to_string(INT32_MAX));
        }
        o->tape_rate = static_cast<std::uint32_t>(*v);
        break;
      }
      case kHelpOption:
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return cli::exit_ok;
      case kVersionOption:
        std::fputs("reelplay (tapetools) " TAPE_VERSION "\n", stdout);
        return cli::exit_ok;
      case ':':
        return usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        if (optopt != 0 && optopt < 256) {
          return usage_error(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        }
        return usage_error(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  const int left = argc - optind;
  if (left < 1) return usage_error("no tape image named");
  if (left > 2) return usage_error(std::string("too many arguments: '") + argv[optind + 2] + "'");
  o->tape = argv[optind];
  o->output = left == 2 ? argv[optind + 1] : default_output(o->tape);
  return -1;
}

// Hands the renderer's blocks to the sound file.
class writer_sink : public sample_sink {
 public:
  explicit writer_sink(audio::sound_writer* w) : writer_(w) {}
  bool write(std::span<const std::int16_t> s) override { return writer_->write(s); }
  bool write(std::span<const std::int32_t> s) override { return writer_->write(s); }

 private:
  audio::sound_writer* writer_;
};

// What the tape holds, from its header and length.
struct tape_facts {
  std::int64_t rate = 0;            // from the header
  std::uint64_t stream_offset = 0;  // where the stream starts
  std::uint64_t stream_bytes = 0;   // the bytes after the header
  std::uint64_t bits = 0;           // the samples to play
  bool short_stream = false;        // a new tape whose stream is shorter than its data size
  std::uint32_t data_size = 0;      // a new tape's data size
};

tape_facts read_facts(const files::input_file& in) {
  tape_facts f;
  const auto head = in.head();
  if (tapeimage::classify(in.head(), in.size()) == tapeimage::layout::new_tape) {
    const tapeimage::tape_header h =
        tapeimage::decode_new_header(head.first<tapeimage::new_header_size>());
    f.rate = h.frequency;
    f.stream_offset = tapeimage::new_header_size;
    f.stream_bytes = in.size() - tapeimage::new_header_size;
    f.data_size = h.data_size;
    if (f.stream_bytes * 8 >= h.data_size) {
      f.bits = h.data_size;
    } else {
      f.bits = f.stream_bytes * 8;
      f.short_stream = true;
    }
  } else {
    f.rate = tapeimage::decode_le32_signed(head.data());
    f.stream_offset = tapeimage::old_header_size;
    f.stream_bytes = in.size() - tapeimage::old_header_size;
    f.bits = f.stream_bytes * 8;
  }
  return f;
}

// How play_stream went.
struct play_result {
  bool ok = false;
  bool read_failed = false;  // else the sound file failed
  std::string why;
  tapeimage::bit_order_finding finding;
};

// Plays the stream of `in` into `r`, finding the bit order first if asked.
// Leading silence plays at once (it reads the same in either order); from
// the first other byte on, bytes are held back until the detector is done.
play_result play_stream(files::input_file* in, const tape_facts& facts, bool find_order,
                        renderer* r, cli::progress* shown) {
  play_result result;
  const std::uint64_t whole = facts.bits / 8;
  const unsigned tail_bits = static_cast<unsigned>(facts.bits % 8);
  std::uint64_t wanted = whole + (tail_bits > 0 ? 1 : 0);  // bytes still to read
  std::uint64_t played = 0;                                // whole bytes played

  // The head already holds the start of an old tape's stream.
  const auto head = in->head();
  std::vector<unsigned char> buffer(kReadSize);
  std::size_t from_head = head.size() > facts.stream_offset
                              ? head.size() - static_cast<std::size_t>(facts.stream_offset)
                              : 0;
  std::size_t head_at = static_cast<std::size_t>(facts.stream_offset);

  tapeimage::bit_order_detector detector;
  bool finding = find_order;
  std::vector<unsigned char> pending;  // held back until the order is known
  if (find_order) pending.reserve(tapeimage::bit_order_detector::look_limit + 2 * kReadSize);
  unsigned char tail = 0;

  auto play = [&](std::span<const unsigned char> bytes) {
    if (!r->play(bytes)) return false;
    played += bytes.size();
    shown->update(played);
    return true;
  };
  auto settle = [&] {
    finding = false;
    result.finding = detector.finding();
    r->set_order(result.finding.order);
    const bool ok = play(pending);
    pending.clear();
    pending.shrink_to_fit();
    return ok;
  };

  while (wanted > 0) {
    std::size_t got = 0;
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kReadSize));
    if (from_head > 0) {
      got = std::min(ask, from_head);
      std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(head_at), got, buffer.begin());
      head_at += got;
      from_head -= got;
    } else {
      if (in->read({buffer.data(), ask}, &got) != files::open_status::ok) {
        result.read_failed = true;
        result.why = in->reason();
        return result;
      }
      if (got < ask) {
        result.read_failed = true;
        result.why = "the file ended early: it shrank while it was read";
        return result;
      }
    }
    wanted -= got;
    std::span<const unsigned char> bytes(buffer.data(), got);
    if (wanted == 0 && tail_bits > 0) {
      tail = bytes.back();
      bytes = bytes.first(got - 1);
    }
    if (finding) {
      detector.look(bytes);
      if (detector.in_leading_silence() && pending.empty()) {
        if (!play(bytes)) return result;
      } else {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        if (detector.done() && !settle()) return result;
      }
    } else if (!play(bytes)) {
      return result;
    }
  }
  if (finding && !settle()) return result;
  if (!r->play_partial(tail, tail_bits)) return result;
  if (!r->finish()) return result;
  result.ok = true;
  return result;
}

}  // namespace

std::string default_output(std::string_view tape) {
  const std::size_t slash = tape.find_last_of("/\\");
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  if (tape.size() >= base + 4) {
    const std::string_view ext = tape.substr(tape.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (ext[0] == '.' && lower(ext[1]) == 't' && lower(ext[2]) == 'a' && lower(ext[3]) == 'p') {
      return std::string(tape.substr(0, tape.size() - 4)) + ".wav";
    }
  }
  return std::string(tape) + ".wav";
}

std::uint32_t default_sound_rate(std::uint32_t tape_rate) {
  return tape_rate >= 8000 && tape_rate <= 384000 ? tape_rate : 44100;
}

int run(int argc, char** argv) {
  options o;
  if (const int status = parse(argc, argv, &o); status >= 0) return status;

  const auto type = audio::sound_type_for(o.output);
  if (!type) {
    return usage_error("'" + o.output + "': unknown sound file type; name it " +
                       audio::sound_extensions);
  }
  if (*type == audio::sound_type::flac && o.bits == 8) {
    return usage_error("FLAC takes 16 or 24 bits, not 8");
  }
  if (amplitude(o.level_db, o.bits) == 0) {
    char level[32];
    std::snprintf(level, sizeof level, "%g", o.level_db);
    return usage_error(std::string("level ") + level + " dBFS is below the smallest " +
                       std::to_string(o.bits) + "-bit step");
  }

  files::input_file in;
  if (in.open(o.tape.c_str()) != files::open_status::ok ||
      in.read_head() != files::open_status::ok) {
    cli::complain(kProgram, o.tape, in.reason());
    return cli::exit_failure;
  }
  if (tapeimage::classify(in.head(), in.size()) == tapeimage::layout::too_short) {
    const bool magic = tapeimage::has_new_magic(in.head());
    cli::complain(kProgram, o.tape,
                  "too short for a tape image: " + std::to_string(in.size()) + " bytes, " +
                      (magic ? "a new tape's header needs 40" : "an old tape's header needs 4"));
    return cli::exit_failure;
  }
  const tape_facts facts = read_facts(in);
  std::uint32_t tape_rate = 0;
  if (o.tape_rate) {
    tape_rate = *o.tape_rate;
  } else if (facts.rate > 0) {
    tape_rate = static_cast<std::uint32_t>(facts.rate);
  } else {
    cli::complain(kProgram, o.tape,
                  "the header's rate is " + std::to_string(facts.rate) +
                      " Hz; give the tape's rate with --tape-rate");
    return cli::exit_failure;
  }
  const std::uint32_t sound_rate = o.rate ? *o.rate : default_sound_rate(tape_rate);
  if (o.lowpass_hz > 0 && o.lowpass_hz * 2 >= sound_rate) {
    return usage_error("the low-pass frequency must lie below half the sound rate (" +
                       std::to_string(sound_rate / 2) + " Hz)");
  }
  // The length is known before the header is written: WAV or RF64.
  const audio::sound_format format{*type, o.bits, sound_rate, 1,
                                   sound_frames(facts.bits, tape_rate, sound_rate)};
  if (const std::string problem = audio::format_problem(format); !problem.empty()) {
    cli::complain(kProgram, o.output, problem);
    return cli::exit_failure;
  }
  if (facts.short_stream) {
    std::fprintf(stderr,
                 "%s: %s: warning: the data size is %" PRIu32
                 " bits but the stream holds only %" PRIu64 "; playing the whole stream\n",
                 kProgram, o.tape.c_str(), facts.data_size, facts.bits);
  }

  // The output must not be the input, whatever its name: the writer would
  // replace the very file being read.
  files::whole_file out;
  if (!out.create(o.output, in.id())) {
    cli::complain(kProgram, o.output, out.reason());
    return cli::exit_failure;
  }
  audio::sound_writer writer;
  if (!writer.open(out.stream(), format)) {
    cli::complain(kProgram, o.output, writer.reason());
    return cli::exit_failure;
  }
  writer_sink sink(&writer);
  const tapeimage::bit_order given = o.order == order_choice::lsb ? tapeimage::bit_order::lsb_first
                                                                  : tapeimage::bit_order::msb_first;
  renderer r({.tape_rate = tape_rate,
              .sound_rate = sound_rate,
              .bits = o.bits,
              .level_db = o.level_db,
              .invert = o.invert,
              .lowpass_hz = o.lowpass_hz,
              .order = given},
             &sink);
  cli::progress shown(kProgram, o.tape, facts.bits / 8, cli::progress_terminal(!o.quiet));
  const play_result played = play_stream(&in, facts, o.order == order_choice::find, &r, &shown);
  shown.clear();
  if (!played.ok) {
    if (played.read_failed) {
      cli::complain(kProgram, o.tape, played.why);
    } else {
      cli::complain(kProgram, o.output, writer.reason());
    }
    return cli::exit_failure;
  }
  if (in.close() != files::open_status::ok) {
    cli::complain(kProgram, o.tape, in.reason());
    return cli::exit_failure;
  }
  if (!writer.close()) {
    cli::complain(kProgram, o.output, writer.reason());
    return cli::exit_failure;
  }
  if (!out.commit()) {
    cli::complain(kProgram, o.output, out.reason());
    return cli::exit_failure;
  }

  if (!o.quiet) {
    std::string rate_text = std::to_string(sound_rate) + " Hz";
    if (sound_rate != tape_rate) rate_text += " (tape " + std::to_string(tape_rate) + " Hz)";
    const char* how = o.order != order_choice::find ? "given"
                      : played.finding.found        ? "found"
                                                    : "undetermined";
    const tapeimage::bit_order order = o.order == order_choice::find ? played.finding.order : given;
    std::printf("%s -> %s: %s, %u-bit, %s, bit order %s (%s)\n", o.tape.c_str(), o.output.c_str(),
                rate_text.c_str(), o.bits,
                cli::format_length(r.frames(), 1, static_cast<std::int32_t>(sound_rate)).c_str(),
                tapeimage::bit_order_name(order), how);
  }
  return cli::exit_ok;
}

}  // namespace reelplay
