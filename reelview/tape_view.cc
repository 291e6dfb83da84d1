// The tape view: a tape image's stream, read once, drawn; a CSW, TZX or
// PZX file read once for its length, then again for the drawing.
#include <algorithm>
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/size.h"
#include "reelview/block_marks.h"
#include "reelview/stretch_sink.h"
#include "reelview/time_text.h"
#include "reelview/view_run.h"
#include "tapefile/tape_file.h"
#include "tapeimage/layout.h"
#include "tapeimage/new_header.h"

namespace reelview {

namespace {

// Pulses at least this long (a tenth of a second) are pauses.
constexpr std::int64_t kPauseDivisor = 10;

// The facts of the page: the header's, the stream's and what was drawn.
std::vector<fact> tape_facts(const view_run& r, bool new_layout, const std::string& order) {
  // The facts in page order; the new layout adds the fields its header holds.
  std::vector<fact> facts = {{"filename", r.o.input},
                             {"layout", new_layout ? "new TAP" : "old TAP"}};
  if (new_layout) {
    const tapeimage::tape_header h =
        tapeimage::decode_new_header(r.tape.head().first<tapeimage::new_header_size>());
    // Holds the format as two hex digits, then the data size as eight; each result is copied into
    // a string before the next snprintf overwrites it.
    char hex[16];
    facts.push_back({"name", h.name});
    facts.push_back({"protect", h.protect != 0 ? "on" : "off"});
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(h.format));
    facts.push_back({"format", hex});
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h.data_size));
    facts.push_back({"frequency", std::to_string(h.frequency) + " Hz"});
    facts.push_back({"data size", std::string(hex) + " bits"});
    facts.push_back({"position", std::to_string(h.position) + " bits"});
  } else {
    // An old tape shows the rate read_facts found in its header, which may be 0 when --tape-rate
    // supplied the rate.
    facts.push_back({"frequency", std::to_string(r.facts.rate) + " Hz"});
  }
  facts.push_back({"stream", std::to_string(r.facts.stream_bytes) + " bytes"});
  facts.push_back({"length", length_of(r.facts.bits, r.rate)});
  facts.push_back({"bit order", order});
  facts.push_back({"pulses drawn", std::to_string(r.stats->total_pulses())});
  return facts;
}

// Reads the rest of the tape, after what was read before.
tapefile::read_function rest_of(files::input_file* in) {
  // Any status other than ok reads as a failure to the tapefile and tapeimage readers.
  return [in](std::span<unsigned char> buffer, std::size_t* got) {
    return in->read(buffer, got) == files::open_status::ok;
  };
}

// Reads a CSW, TZX or PZX file once for its rate (--tape-rate: the rate a
// CSW is resampled to and pulses of no rate are read at) and length, then
// opens it again for the drawing.
int measure_pulse_file(view_run* r) {
  const options& o = r->o;
  files::input_file& in = r->tape;
  // The source starts with the bytes already read into the head and continues from the file.
  tapefile::source src(tapefile::after_head(in.head(), rest_of(&in)));
  // A rate of 0 stands for no --tape-rate given.
  const tapefile::tape_length length = tapefile::measure_tape(
      src, in.size(), o.tape_rate ? static_cast<std::uint32_t>(*o.tape_rate) : 0, &r->info);
  if (!length.got.ok) {
    // An I/O failure is explained by the file's own reason, any other failure by the reader's.
    cli::complain(program_name, o.input, length.got.io_failed ? in.reason() : length.got.why);
    return cli::exit_failure;
  }
  // Warnings are printed but do not stop the run.
  for (const std::string& w : r->info.warnings) {
    cli::complain(program_name, o.input, "warning: " + w);
  }
  // Measuring read the file through; reopening starts it over so read_stream_of can read it again
  // for the drawing.
  if (in.reopen(o.input.c_str()) != files::open_status::ok) {
    cli::complain(program_name, o.input, in.reason());
    return cli::exit_failure;
  }
  // From here on check_tape, read_stream_of and read_tape take their pulse-file branches.
  r->pulse_file = true;
  // The measured rate is the one the stream is drawn at and read at in read_stream_of.
  r->rate = length.rate;
  r->facts.rate = length.rate;
  r->facts.bits = length.samples;
  return go_on;
}

// A pulse file's format, as "CSW 2.0, Z-RLE".
std::string format_of(const tapefile::file_info& info) {
  return info.format + " " + info.version + (info.compression.empty() ? "" : ", ") +
         info.compression;
}

// What was drawn of a CSW, TZX or PZX file, under the title and on
// standard output.
void describe_pulse_file(view_run* r) {
  const std::string length = length_of(r->facts.bits, r->rate);
  const std::string pulses = cli::counted(r->stats->total_pulses(), "pulse");
  const std::string rate = std::to_string(r->rate) + " Hz";
  r->page_facts = {{"filename", r->o.input},
                   {"layout", format_of(r->info)},
                   {"frequency", rate + (r->info.rate == 0 ? " (pulses read at)" : "")},
                   {"pulses", std::to_string(r->info.pulses)},
                   {"length", length},
                   {"pulses drawn", std::to_string(r->stats->total_pulses())}};
  r->view.summary = format_of(r->info) + ", " + rate + ", " + length + ", " + pulses + " from " +
                    format_time(r->from_us, 3) + " to " + format_time(r->to_us, 3);
  // The one-line report for standard output.
  r->said = r->o.input + " -> " + r->o.output + ": " + rate + ", " + length + ", " + pulses;
}

// What was drawn, under the title and on standard output.
void describe_tape(view_run* r, tapeimage::bit_order order, const char* how) {
  const bool new_layout =
      tapeimage::classify(r->tape.head(), r->tape.size()) == tapeimage::layout::new_tape;
  const std::string order_name = tapeimage::bit_order_name(order);
  const std::string length = length_of(r->facts.bits, r->rate);
  const std::string pulses = cli::counted(r->stats->total_pulses(), "pulse");
  // The bit order is named together with how it was settled: given, found or undetermined.
  r->page_facts = tape_facts(*r, new_layout, order_name + " (" + how + ")");
  r->view.summary = std::string(new_layout ? "new" : "old") + " layout, " +
                    std::to_string(r->rate) + " Hz, " + length + ", bit order " + order_name +
                    " (" + how + "), " + pulses + " from " + format_time(r->from_us, 3) + " to " +
                    format_time(r->to_us, 3);
  r->said = r->o.input + " -> " + r->o.output + ": " + std::to_string(r->rate) + " Hz, " + length +
            ", " + pulses + ", bit order " + order_name + " (" + how + ")";
}

// Reads the tape's stream after its header into `sink`, finding its bit
// order if `find`, else taking `given`: the one place that knows how the
// samples lie in the file.
tapeimage::stream_result read_stream_of(view_run* r, bool find, tapeimage::bit_order given,
                                        tapeimage::stream_sink* sink) {
  files::input_file& in = r->tape;
  // A pulse file's outcome becomes the stream_result read_tape expects, with why left empty on an
  // I/O failure so read_tape shows the file's reason instead.
  if (r->pulse_file) {
    tapefile::source src(tapefile::after_head(in.head(), rest_of(&in)));
    const tapefile::outcome got =
        tapefile::read_tape_stream(src, in.size(), static_cast<std::uint32_t>(r->rate), sink);
    tapeimage::stream_result result;
    result.ok = got.ok;
    result.read_failed = got.io_failed;
    result.why = got.io_failed ? std::string() : got.why;
    return result;
  }
  // A tape image is read from its head onward with the facts check_tape took from its header.
  return tapeimage::read_stream(in.head(), rest_of(&in), r->facts, find, given, sink);
}

}  // namespace

int check_tape(view_run* r) {
  const options& o = r->o;
  files::input_file& in = r->tape;
  // Paths for the signal path belong to recordings, so naming one with a tape image is a usage
  // error.
  if (!o.path_given.empty()) {
    return usage_error("'" + o.input + "' is a tape image: " + o.path_given.front() +
                       " is for a recording");
  }
  // Anything that is not a tape image is tried as a CSW, TZX or PZX file.
  if (tapefile::identify(in.head()) != tapefile::file_kind::tape) {
    if (const int status = measure_pulse_file(r); status != go_on) return status;
  } else if (tapeimage::classify(in.head(), in.size()) == tapeimage::layout::too_short) {
    // The magic decides which header size the message quotes: 40 bytes for a new tape, 4 for an
    // old one.
    const bool magic = tapeimage::has_new_magic(in.head());
    cli::complain(program_name, o.input,
                  "too short for a tape image: " + cli::counted(in.size(), "byte") + ", " +
                      (magic ? "a new tape's header needs 40" : "an old tape's header needs 4"));
    return cli::exit_failure;
  }
  // For a tape image the rate is --tape-rate, else the header's if above 0, else the run is
  // refused.
  if (!r->pulse_file) {
    r->facts = tapeimage::read_facts(in.head(), in.size());
    if (o.tape_rate) {
      r->rate = *o.tape_rate;
    } else if (r->facts.rate > 0) {
      r->rate = r->facts.rate;
    } else {
      cli::complain(program_name, o.input,
                    "the header's rate is " + std::to_string(r->facts.rate) +
                        " Hz; give the tape's rate with --tape-rate");
      return cli::exit_failure;
    }
  }
  // A stream shorter than the header's data size is drawn whole with a warning, not refused.
  if (r->facts.short_stream) {
    std::fprintf(stderr,
                 "%s: %s: warning: the data size is %u bits but the stream holds only %llu; "
                 "drawing the whole stream\n",
                 program_name, o.input.c_str(), static_cast<unsigned>(r->facts.data_size),
                 static_cast<unsigned long long>(r->facts.bits));
  }
  r->samples = r->facts.bits;
  // find_stretch turns the options' times into from_us, to_us and the sample range [first, end),
  // or explains in why what it cannot take.
  if (std::string why;
      !find_stretch(o, r->samples, r->rate, &r->from_us, &r->to_us, &r->first, &r->end, &why)) {
    cli::complain(program_name, o.input, why);
    return cli::exit_failure;
  }
  return go_on;
}

int read_tape(view_run* r) {
  const options& o = r->o;
  files::input_file& in = r->tape;
  // Statistics cover the stretch's samples in map columns; pulses of a tenth of a second or more
  // count as pauses, with a floor of one sample: 44100 Hz gives 4410.
  r->stats.emplace(r->end - r->first, map_columns(o.width),
                   static_cast<std::uint64_t>(std::max<std::int64_t>(1, r->rate / kPauseDivisor)));
  // The zoomed trace is built only when a start or end time was given, with one column for each
  // pixel of the plot between its margins.
  if (o.from_us || o.to_us) {
    r->zoom.emplace(r->end - r->first, o.width - plot_left - plot_margin_right, false);
  }
  stretch_sink sink(r->first, r->end, &*r->stats, r->zoom ? &*r->zoom : nullptr);
  block_finder blocks(static_cast<double>(r->rate));
  // The block finder sees the whole stream, not only the stretch, through the sink's forwarding.
  sink.also_to(&blocks);
  const bool find = o.order == tapeimage::order_choice::find;
  const tapeimage::bit_order given = tapeimage::given_order(o.order);
  const tapeimage::stream_result read = read_stream_of(r, find, given, &sink);
  if (!read.ok) {
    // An empty why means an I/O failure, reported with the file's reason.
    cli::complain(program_name, o.input, read.why.empty() ? in.reason() : read.why);
    return cli::exit_failure;
  }
  // A failing close fails the run too, before the statistics are finished.
  if (in.close() != files::open_status::ok) {
    cli::complain(program_name, o.input, in.reason());
    return cli::exit_failure;
  }
  // Both the statistics and the blocks are finished only after a whole, successful read.
  sink.finish();
  r->view.blocks = blocks.finish();
  if (r->pulse_file) {
    describe_pulse_file(r);
  } else {
    // With find, found tells whether the reader settled an order; otherwise the given order is
    // used as is.
    const char* how = !find ? "given" : read.finding.found ? "found" : "undetermined";
    describe_tape(r, find ? read.finding.order : given, how);
  }
  note_blocks(r);
  return go_on;
}

}  // namespace reelview
