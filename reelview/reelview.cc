#include "reelview/reelview.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "audio/full_scale.h"
#include "audio/sound_kind.h"
#include "audio/sound_reader.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/length.h"
#include "cli/parse_number.h"
#include "cli/size.h"
#include "cli/wide.h"
#include "decode/block_reader.h"
#include "decode/path_options.h"
#include "decode/signal_path.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "reelview/draw.h"
#include "reelview/page.h"
#include "reelview/pulses.h"
#include "reelview/svg.h"
#include "reelview/time_text.h"
#include "reelview/trace.h"
#include "tapeimage/layout.h"
#include "tapeimage/new_header.h"
#include "tapeimage/tape_stream.h"

namespace reelview {

namespace {

using wide = cli::wide_unsigned;

constexpr const char* kProgram = "reelview";
// Pulses at least this long (a tenth of a second) are pauses.
constexpr std::int64_t kPauseDivisor = 10;
// Frames read at a time from a recording.
constexpr std::int64_t kBlockSamples = 65536;

const char kHelp[] =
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
    "A recording goes through reelrecord's signal path, with its options:\n";

// The help after the signal path's options.
const char kHelpEnd[] =
    "  -q, --quiet               no summary line\n"
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "Exit status: 0 if the picture was written, 1 if a file could not be read or\n"
    "written, 2 for a wrong command line.\n";

using tapeimage::order_choice;

// What the command line asks for.
struct options {
  std::string input;
  std::string output;
  bool html = false;
  std::optional<std::int64_t> from_us, to_us;
  int width = default_width;
  order_choice order = order_choice::find;
  std::optional<std::int64_t> tape_rate;
  decode::path_options path;  // a recording's signal path
  bool quiet = false;
};

int usage_error(const std::string& message) { return cli::usage_error(kProgram, message); }

// How long `samples` play at `rate` Hz (at most 2^31 - 1), as m:ss.mmm.
std::string length_of(std::uint64_t samples, std::int64_t rate) {
  return cli::format_length(samples, 1, static_cast<std::int32_t>(rate));
}

// Lower-case ASCII.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The extension of `path`'s last part, with its dot, or "".
std::string extension(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= base) return "";
  return path.substr(dot);
}

enum : int { kFrom = 256, kTo, kBitOrder, kTapeRate, kHelpOption, kVersionOption };

// Reads the command line into *o; returns -1 to go on, else an exit status.
int parse(int argc, char** argv, options* o) {
  // The program's own options; the signal path's follow them (decode/).
  static const option kOwn[] = {
      {"from", required_argument, nullptr, kFrom},
      {"to", required_argument, nullptr, kTo},
      {"width", required_argument, nullptr, 'w'},
      {"bit-order", required_argument, nullptr, kBitOrder},
      {"tape-rate", required_argument, nullptr, kTapeRate},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
  };
  std::vector<option> table(std::begin(kOwn), std::end(kOwn));
  table.insert(table.end(), decode::path_long_options.begin(), decode::path_long_options.end());
  table.push_back({nullptr, 0, nullptr, 0});
  const std::string shorts = std::string(":w:q") + decode::path_short_options;
  opterr = 0;
  optind = 0;
  int c;
  while ((c = getopt_long(argc, argv, shorts.c_str(), table.data(), nullptr)) != -1) {
    const std::string arg = optarg != nullptr ? optarg : "";
    if (std::string why; decode::take_path_option(c, optarg, &o->path, &why)) {
      if (!why.empty()) return usage_error(why);
      continue;
    }
    switch (c) {
      case kFrom:
      case kTo: {
        const auto t = parse_time(arg);
        if (!t) {
          return usage_error("invalid time '" + arg +
                             "': SECONDS, M:SS or H:MM:SS, with up to six decimals");
        }
        (c == kFrom ? o->from_us : o->to_us) = *t;
        break;
      }
      case 'w': {
        const auto v = cli::parse_whole(arg, min_width, max_width);
        if (!v) {
          return usage_error("invalid width '" + arg + "': a whole number of pixels from " +
                             std::to_string(min_width) + " to " + std::to_string(max_width));
        }
        o->width = static_cast<int>(*v);
        break;
      }
      case kBitOrder: {
        const auto choice = tapeimage::parse_order_choice(arg);
        if (!choice) return usage_error("invalid bit order '" + arg + "': auto, msb or lsb");
        o->order = *choice;
        break;
      }
      case kTapeRate: {
        const auto v = cli::parse_whole(arg, 1, INT32_MAX);
        if (!v) {
          return usage_error("invalid tape rate '" + arg + "': a whole number of Hz from 1 to " +
                             std::to_string(INT32_MAX));
        }
        o->tape_rate = *v;
        break;
      }
      case 'q':
        o->quiet = true;
        break;
      case kHelpOption:
        std::fputs(kHelp, stdout);
        std::fputs(decode::path_options_help, stdout);
        std::fputs(kHelpEnd, stdout);
        return cli::exit_ok;
      case kVersionOption:
        std::fputs("reelview (tapetools) " TAPE_VERSION "\n", stdout);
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
  if (left < 1) return usage_error("no tape image or recording named");
  if (left > 2) return usage_error(std::string("too many arguments: '") + argv[optind + 2] + "'");
  o->input = argv[optind];
  o->output = left == 2 ? argv[optind + 1] : default_output(o->input);
  const std::string ext = lower(extension(o->output));
  if (ext != ".svg" && ext != ".html") {
    return usage_error("'" + o->output + "': unknown picture type; name it .svg or .html");
  }
  o->html = ext == ".html";
  if (o->from_us && o->to_us && *o->to_us <= *o->from_us) {
    return usage_error("--to must come after --from");
  }
  return -1;
}

// Feeds the samples of a one-bit stream that lie in the stretch [first,
// end) to the pulse statistics and the trace.
class stretch_sink : public tapeimage::stream_sink {
 public:
  stretch_sink(std::uint64_t first, std::uint64_t end, pulse_stats* stats, trace* zoom)
      : first_(first), end_(end), stats_(stats), zoom_(zoom) {}

  void set_order(tapeimage::bit_order order) override { order_ = order; }

  bool take(std::span<const unsigned char> bytes) override {
    const std::uint64_t n = std::uint64_t{bytes.size()} * 8;
    feed(bytes, n);
    return true;
  }
  bool take_partial(unsigned char byte, unsigned bits) override {
    feed({&byte, 1}, bits);
    return true;
  }

  // Ends the stretch.
  void finish() { stats_->finish(); }

 private:
  // The next `n` samples, held in `bytes`.
  void feed(std::span<const unsigned char> bytes, std::uint64_t n) {
    const std::uint64_t pos = pos_;
    pos_ += n;
    if (pos + n <= first_ || pos >= end_) return;
    std::uint64_t a = std::max(first_, pos) - pos;
    const std::uint64_t b = std::min(end_, pos + n) - pos;
    if (zoom_ != nullptr) trace_samples(bytes, a, b);
    // A partial first byte, the whole bytes, a partial last byte.
    if (a % 8 != 0) {
      const auto count = static_cast<unsigned>(std::min<std::uint64_t>(8 - a % 8, b - a));
      stats_->bits(bytes[a / 8], static_cast<unsigned>(a % 8), count, order_);
      a += count;
    }
    if (a < b && b - a >= 8) {
      const std::uint64_t whole_bytes = (b - a) / 8;
      stats_->bytes(bytes.subspan(a / 8, whole_bytes), order_);
      a += whole_bytes * 8;
    }
    if (a < b) stats_->bits(bytes[a / 8], 0, static_cast<unsigned>(b - a), order_);
  }

  // Samples a .. b - 1 of `bytes` into the trace.
  void trace_samples(std::span<const unsigned char> bytes, std::uint64_t a, std::uint64_t b) {
    while (a < b) {
      const unsigned char byte = bytes[a / 8];
      if (a % 8 == 0 && b - a >= 8 && (byte == 0 || byte == 0xff)) {
        zoom_->run(byte != 0 ? 1 : 0, 8);
        a += 8;
        continue;
      }
      zoom_->run(tapeimage::sample_of(byte, static_cast<unsigned>(a % 8), order_), 1);
      ++a;
    }
  }

  std::uint64_t first_, end_;
  pulse_stats* stats_;
  trace* zoom_;
  tapeimage::bit_order order_ = tapeimage::bit_order::msb_first;
  std::uint64_t pos_ = 0;
};

// The stretch to draw, in microseconds, of an input `length_us` long; false
// with a reason when --from lies at or past the end.
bool stretch(const options& o, std::int64_t length_us, std::int64_t* from, std::int64_t* to,
             std::string* why) {
  *from = o.from_us.value_or(0);
  *to = std::min(o.to_us.value_or(length_us), length_us);
  if (length_us > 0 && *from >= length_us) {
    *why = "--from " + format_time(*from, 3) + " lies at or past the end, " +
           format_time(length_us, 3);
    return false;
  }
  if (*to <= *from) *to = *from + 1;
  return true;
}

// Writes `text` into OUTPUT whole or not at all; false after saying why.
// Gets OUTPUT ready before the input is read (a temporary file beside it,
// which a failure or an ending signal removes); false after saying why.
bool create_output(const options& o, const files::file_id* input, files::whole_file* out) {
  std::optional<files::file_id> not_over;
  if (input != nullptr) not_over = *input;
  if (!out->create(o.output, not_over)) {
    cli::complain(kProgram, o.output, out->reason());
    return false;
  }
  return true;
}

// Writes `text` into OUTPUT and puts it in place; false after saying why.
bool finish_output(const options& o, const std::string& text, files::whole_file* out) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), out->stream()) != text.size()) {
    const std::string why = errno != 0 ? files::error_text(errno) : "write error";
    out->discard();
    cli::complain(kProgram, o.output, why);
    return false;
  }
  if (!out->commit()) {
    cli::complain(kProgram, o.output, out->reason());
    return false;
  }
  return true;
}

// The picture or the page of what was gathered.
std::string render(const options& o, view_input& view, const std::vector<fact>& facts) {
  map_frame frame;
  std::string svg = draw_svg(view, &frame);
  if (!o.html) return svg;
  // The page holds the picture without its XML declaration.
  svg.erase(0, svg.find("<svg"));
  return page_html(view.title, svg, facts, frame, view.from_us, view.to_us, view.rate);
}

int view_tape(const options& o, files::input_file* in) {
  if (tapeimage::classify(in->head(), in->size()) == tapeimage::layout::too_short) {
    const bool magic = tapeimage::has_new_magic(in->head());
    cli::complain(kProgram, o.input,
                  "too short for a tape image: " + cli::counted(in->size(), "byte") + ", " +
                      (magic ? "a new tape's header needs 40" : "an old tape's header needs 4"));
    return cli::exit_failure;
  }
  const tapeimage::tape_facts facts = tapeimage::read_facts(in->head(), in->size());
  std::int64_t rate = 0;
  if (o.tape_rate) {
    rate = *o.tape_rate;
  } else if (facts.rate > 0) {
    rate = facts.rate;
  } else {
    cli::complain(kProgram, o.input,
                  "the header's rate is " + std::to_string(facts.rate) +
                      " Hz; give the tape's rate with --tape-rate");
    return cli::exit_failure;
  }
  if (facts.short_stream) {
    std::fprintf(stderr,
                 "%s: %s: warning: the data size is %u bits but the stream holds only %llu; "
                 "drawing the whole stream\n",
                 kProgram, o.input.c_str(), static_cast<unsigned>(facts.data_size),
                 static_cast<unsigned long long>(facts.bits));
  }
  const auto length_us =
      static_cast<std::int64_t>(wide{facts.bits} * kMicro / static_cast<wide>(rate));
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string why;
  if (!stretch(o, length_us, &from, &to, &why)) {
    cli::complain(kProgram, o.input, why);
    return cli::exit_failure;
  }
  const std::uint64_t first = std::min(facts.bits, sample_at(from, rate, false));
  const std::uint64_t end = std::max(first, std::min(facts.bits, sample_at(to, rate, true)));
  const bool zoomed = o.from_us.has_value() || o.to_us.has_value();

  pulse_stats stats(end - first, map_columns(o.width),
                    static_cast<std::uint64_t>(std::max<std::int64_t>(1, rate / kPauseDivisor)));
  std::optional<trace> zoom;
  if (zoomed) zoom.emplace(end - first, o.width - plot_left - plot_margin_right, false);
  stretch_sink sink(first, end, &stats, zoom ? &*zoom : nullptr);
  const tapeimage::bit_order given = tapeimage::given_order(o.order);
  files::whole_file out;
  if (!create_output(o, &in->id(), &out)) return cli::exit_failure;
  const tapeimage::stream_result read = tapeimage::read_stream(
      in->head(),
      [&](std::span<unsigned char> buffer, std::size_t* got) {
        return in->read(buffer, got) == files::open_status::ok;
      },
      facts, o.order == order_choice::find, given, &sink);
  if (!read.ok) {
    cli::complain(kProgram, o.input, read.why.empty() ? in->reason() : read.why);
    return cli::exit_failure;
  }
  if (in->close() != files::open_status::ok) {
    cli::complain(kProgram, o.input, in->reason());
    return cli::exit_failure;
  }
  sink.finish();

  const tapeimage::bit_order order = o.order == order_choice::find ? read.finding.order : given;
  const char* how = o.order != order_choice::find ? "given"
                    : read.finding.found          ? "found"
                                                  : "undetermined";
  const bool new_layout =
      tapeimage::classify(in->head(), in->size()) == tapeimage::layout::new_tape;
  std::vector<fact> page_facts = {{"filename", o.input},
                                  {"layout", new_layout ? "new TAP" : "old TAP"}};
  if (new_layout) {
    const tapeimage::tape_header h =
        tapeimage::decode_new_header(in->head().first<tapeimage::new_header_size>());
    char hex[16];
    page_facts.push_back({"name", h.name});
    page_facts.push_back({"protect", h.protect != 0 ? "on" : "off"});
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(h.format));
    page_facts.push_back({"format", hex});
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h.data_size));
    page_facts.push_back({"frequency", std::to_string(h.frequency) + " Hz"});
    page_facts.push_back({"data size", std::string(hex) + " bits"});
    page_facts.push_back({"position", std::to_string(h.position) + " bits"});
  } else {
    page_facts.push_back({"frequency", std::to_string(facts.rate) + " Hz"});
  }
  page_facts.push_back({"stream", std::to_string(facts.stream_bytes) + " bytes"});
  page_facts.push_back({"length", length_of(facts.bits, rate)});
  page_facts.push_back(
      {"bit order", std::string(tapeimage::bit_order_name(order)) + " (" + how + ")"});
  page_facts.push_back({"pulses drawn", std::to_string(stats.total_pulses())});

  view_input view;
  view.title = o.input;
  view.summary = std::string(new_layout ? "new" : "old") + " layout, " + std::to_string(rate) +
                 " Hz, " + length_of(facts.bits, rate) + ", bit order " +
                 tapeimage::bit_order_name(order) + " (" + how + "), " +
                 cli::counted(stats.total_pulses(), "pulse") + " from " + format_time(from, 3) +
                 " to " + format_time(to, 3);
  view.rate = rate;
  view.from_us = from;
  view.to_us = to;
  view.width = o.width;
  view.pulses = &stats;
  view.signal = zoom ? &*zoom : nullptr;
  const std::string text = render(o, view, page_facts);
  if (!finish_output(o, text, &out)) return cli::exit_failure;
  if (!o.quiet) {
    std::printf("%s -> %s: %s Hz, %s, %s, bit order %s (%s)\n", o.input.c_str(), o.output.c_str(),
                std::to_string(rate).c_str(), length_of(facts.bits, rate).c_str(),
                cli::counted(stats.total_pulses(), "pulse").c_str(),
                tapeimage::bit_order_name(order), how);
  }
  return cli::exit_ok;
}

// Hands the trigger's view of the stretch [first, end) (frames) and the
// edges it places in [tape_first, tape_end) (tape samples) to the trace.
class zoom_observer : public decode::signal_observer {
 public:
  zoom_observer(trace* t, std::uint64_t first, std::uint64_t end, std::uint64_t tape_first,
                std::uint64_t tape_end)
      : trace_(t), first_(first), end_(end), tape_first_(tape_first), tape_end_(tape_end) {}

  void frame(std::int64_t frame, float signal, float low_threshold, float high_threshold,
             bool level) override {
    const auto f = static_cast<std::uint64_t>(frame);
    if (frame < 0 || f < first_ || f >= end_) return;
    trace_->frame(working(signal), working(low_threshold), working(high_threshold), level ? 1 : 0);
  }
  void edge(double, std::int64_t tape_sample, bool) override {
    const auto k = static_cast<std::uint64_t>(tape_sample);
    if (tape_sample < 0 || k < tape_first_ || k >= tape_end_) return;
    trace_->edge(
        static_cast<std::int64_t>(wide{k - tape_first_} * kMicro / (tape_end_ - tape_first_)));
  }

 private:
  // A full-scale value as the working signal's units (full scale 2^23).
  static std::int32_t working(float v) {
    const float scaled = std::clamp(v * static_cast<float>(audio::working_full_scale),
                                    -1073741824.0f, 1073741824.0f);
    return static_cast<std::int32_t>(std::lround(scaled));
  }

  trace* trace_;
  std::uint64_t first_, end_, tape_first_, tape_end_;
};

int view_sound(const options& o) {
  audio::sound_reader reader;
  // A file named "-" is that file here, not standard input.
  if (!reader.open(o.input == "-" ? "./-" : o.input)) {
    cli::complain(kProgram, o.input, reader.reason());
    return cli::exit_failure;
  }
  const audio::sound_info& info = reader.info();
  if (info.frames < 0) {
    cli::complain(kProgram, o.input, "the sound's length is unknown");
    return cli::exit_failure;
  }
  const std::int64_t tape_rate = o.tape_rate ? *o.tape_rate : info.rate;
  if (const std::string why = decode::channel_problem(o.path, info.channels); !why.empty()) {
    cli::complain(kProgram, o.input, why);
    return cli::exit_failure;
  }
  if (const std::string why = decode::rate_problem(o.path, info.rate); !why.empty()) {
    cli::complain(kProgram, o.input, why);
    return cli::exit_failure;
  }
  if (const std::string why = decode::filter_problem(o.path, info.rate); !why.empty()) {
    return usage_error(why);
  }
  const auto frames = static_cast<std::uint64_t>(info.frames);
  const std::uint64_t tape_samples = decode::tape_samples_for(frames, info.rate, tape_rate);
  const auto length_us =
      static_cast<std::int64_t>(wide{frames} * kMicro / static_cast<wide>(info.rate));
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string why;
  if (!stretch(o, length_us, &from, &to, &why)) {
    cli::complain(kProgram, o.input, why);
    return cli::exit_failure;
  }
  const std::uint64_t first = std::min(tape_samples, sample_at(from, tape_rate, false));
  const std::uint64_t end = std::max(first, std::min(tape_samples, sample_at(to, tape_rate, true)));
  const std::uint64_t frame_first = std::min(frames, sample_at(from, info.rate, false));
  const std::uint64_t frame_end =
      std::max(frame_first, std::min(frames, sample_at(to, info.rate, true)));
  const int columns = map_columns(o.width);
  pulse_stats stats(
      end - first, columns,
      static_cast<std::uint64_t>(std::max<std::int64_t>(1, tape_rate / kPauseDivisor)));
  stretch_sink sink(first, end, &stats, nullptr);
  std::vector<std::int32_t> env_low(static_cast<std::size_t>(columns), INT32_MAX);
  std::vector<std::int32_t> env_high(static_cast<std::size_t>(columns), INT32_MIN);

  decode::settings s;
  s.sound_rate = info.rate;
  s.tape_rate = tape_rate;
  s.channels = info.channels;
  decode::apply_path_options(o.path, &s);
  s.sample_bits = info.sample_bits;
  const bool zoomed = o.from_us.has_value() || o.to_us.has_value();
  std::optional<trace> zoom;
  std::optional<zoom_observer> observer;
  if (zoomed) {
    zoom.emplace(frame_end - frame_first, o.width - plot_left - plot_margin_right, true);
    observer.emplace(&*zoom, frame_first, frame_end, first, end);
    s.observer = &*observer;
  }
  decode::signal_path path(s);

  files::whole_file out;
  if (!create_output(o, reader.id() ? &*reader.id() : nullptr, &out)) return cli::exit_failure;
  std::vector<unsigned char> bytes;
  std::uint64_t frame = 0;  // the frame of the next working signal sample
  const std::uint64_t count = std::max<std::uint64_t>(1, frame_end - frame_first);
  // The column of the stretch's frame f is floor(f * columns / count): it
  // begins at frame ceil(c * count / columns).
  std::size_t col = 0;
  auto column_start = [&](std::size_t c) {
    return frame_first +
           static_cast<std::uint64_t>((wide{c} * count + static_cast<wide>(columns) - 1) /
                                      static_cast<wide>(columns));
  };
  std::uint64_t col_end = column_start(1);
  auto envelope = [&](std::span<const std::int32_t> signal) {
    std::size_t i = 0;
    // Frames before the stretch.
    if (frame < frame_first) {
      i = static_cast<std::size_t>(std::min<std::uint64_t>(signal.size(), frame_first - frame));
    }
    while (i < signal.size() && frame + i < frame_end) {
      while (frame + i >= col_end) col_end = column_start(++col + 1);
      const std::size_t stop = static_cast<std::size_t>(
          std::min<std::uint64_t>(signal.size(), std::min(col_end, frame_end) - frame));
      std::int32_t lo = env_low[col];
      std::int32_t hi = env_high[col];
      for (; i < stop; ++i) {
        lo = std::min(lo, signal[i]);
        hi = std::max(hi, signal[i]);
      }
      env_low[col] = lo;
      env_high[col] = hi;
    }
    frame += signal.size();
  };
  {
    decode::block_reader blocks(&reader, &path,
                                std::max<std::int64_t>(1, kBlockSamples / info.channels));
    decode::block_status status = decode::block_status::more;
    while (status == decode::block_status::more) {
      std::span<const std::int32_t> signal;
      std::int64_t got = 0;
      status = blocks.next(&signal, &got);
      if (status == decode::block_status::failed) {
        cli::complain(kProgram, o.input, reader.reason());
        return cli::exit_failure;
      }
      envelope(signal);
      bytes.clear();
      path.decide(signal, blocks.segments(), &bytes);
      sink.take(bytes);
    }
  }
  if (!reader.complete()) {
    cli::complain(kProgram, o.input, reader.reason());
    return cli::exit_failure;
  }
  bytes.clear();
  path.close(&bytes);
  sink.take(bytes);
  sink.finish();
  reader.close();

  const std::string channel = path.chosen_channel() < 0 ? "mix"
                              : info.channels == 2 ? (path.chosen_channel() == 0 ? "left" : "right")
                                                   : std::to_string(path.chosen_channel() + 1);
  const std::vector<fact> page_facts = {
      {"filename", o.input},
      {"sound", info.kind},
      {"rate", std::to_string(info.rate) + " Hz"},
      {"channels", std::to_string(info.channels)},
      {"length", length_of(frames, info.rate)},
      {"channel used", channel},
      {"tape rate", std::to_string(tape_rate) + " Hz"},
      {"pulses drawn", std::to_string(stats.total_pulses())},
  };
  view_input view;
  view.title = o.input;
  view.summary = std::to_string(info.rate) + " Hz, " + std::to_string(info.channels) +
                 " channel(s), " + length_of(frames, info.rate) + ", channel " + channel +
                 ", tape " + std::to_string(tape_rate) + " Hz, " +
                 cli::counted(stats.total_pulses(), "pulse") + " from " + format_time(from, 3) +
                 " to " + format_time(to, 3);
  view.rate = tape_rate;
  view.from_us = from;
  view.to_us = to;
  view.width = o.width;
  view.pulses = &stats;
  view.envelope_low = std::move(env_low);
  view.envelope_high = std::move(env_high);
  view.signal = zoom ? &*zoom : nullptr;
  const std::string text = render(o, view, page_facts);
  if (!finish_output(o, text, &out)) return cli::exit_failure;
  if (!o.quiet) {
    std::printf("%s -> %s: %s Hz, %s, %s, channel %s\n", o.input.c_str(), o.output.c_str(),
                std::to_string(info.rate).c_str(), length_of(frames, info.rate).c_str(),
                cli::counted(stats.total_pulses(), "pulse").c_str(), channel.c_str());
  }
  return cli::exit_ok;
}

}  // namespace

std::string default_output(const std::string& input) {
  const std::string ext = extension(input);
  return input.substr(0, input.size() - ext.size()) + ".svg";
}

int run(int argc, char** argv) {
  options o;
  if (const int status = parse(argc, argv, &o); status >= 0) return status;
  files::input_file in;
  if (in.open(o.input.c_str()) != files::open_status::ok ||
      in.read_head() != files::open_status::ok) {
    cli::complain(kProgram, o.input, in.reason());
    return cli::exit_failure;
  }
  if (!audio::sound_container(in.head()).empty()) {
    in.close();
    return view_sound(o);
  }
  return view_tape(o, &in);
}

}  // namespace reelview
