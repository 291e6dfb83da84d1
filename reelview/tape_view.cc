// The tape view: a tape image's stream, read once, drawn.
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/size.h"
#include "reelview/stretch_sink.h"
#include "reelview/time_text.h"
#include "reelview/view_run.h"
#include "tapeimage/layout.h"
#include "tapeimage/new_header.h"

namespace reelview {

namespace {

// Pulses at least this long (a tenth of a second) are pauses.
constexpr std::int64_t kPauseDivisor = 10;

// The facts of the page: the header's, the stream's and what was drawn.
std::vector<fact> tape_facts(const view_run& r, bool new_layout, const std::string& order) {
  std::vector<fact> facts = {{"filename", r.o.input},
                             {"layout", new_layout ? "new TAP" : "old TAP"}};
  if (new_layout) {
    const tapeimage::tape_header h =
        tapeimage::decode_new_header(r.tape.head().first<tapeimage::new_header_size>());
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
    facts.push_back({"frequency", std::to_string(r.facts.rate) + " Hz"});
  }
  facts.push_back({"stream", std::to_string(r.facts.stream_bytes) + " bytes"});
  facts.push_back({"length", length_of(r.facts.bits, r.rate)});
  facts.push_back({"bit order", order});
  facts.push_back({"pulses drawn", std::to_string(r.stats->total_pulses())});
  return facts;
}

// What was drawn, under the title and on standard output.
void describe_tape(view_run* r, tapeimage::bit_order order, const char* how) {
  const bool new_layout =
      tapeimage::classify(r->tape.head(), r->tape.size()) == tapeimage::layout::new_tape;
  const std::string order_name = tapeimage::bit_order_name(order);
  const std::string length = length_of(r->facts.bits, r->rate);
  const std::string pulses = cli::counted(r->stats->total_pulses(), "pulse");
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
  return tapeimage::read_stream(
      in.head(),
      [&](std::span<unsigned char> buffer, std::size_t* got) {
        return in.read(buffer, got) == files::open_status::ok;
      },
      r->facts, find, given, sink);
}

}  // namespace

int check_tape(view_run* r) {
  const options& o = r->o;
  files::input_file& in = r->tape;
  if (!o.path_given.empty()) {
    return usage_error("'" + o.input + "' is a tape image: " + o.path_given.front() +
                       " is for a recording");
  }
  if (tapeimage::classify(in.head(), in.size()) == tapeimage::layout::too_short) {
    const bool magic = tapeimage::has_new_magic(in.head());
    cli::complain(program_name, o.input,
                  "too short for a tape image: " + cli::counted(in.size(), "byte") + ", " +
                      (magic ? "a new tape's header needs 40" : "an old tape's header needs 4"));
    return cli::exit_failure;
  }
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
  if (r->facts.short_stream) {
    std::fprintf(stderr,
                 "%s: %s: warning: the data size is %u bits but the stream holds only %llu; "
                 "drawing the whole stream\n",
                 program_name, o.input.c_str(), static_cast<unsigned>(r->facts.data_size),
                 static_cast<unsigned long long>(r->facts.bits));
  }
  r->samples = r->facts.bits;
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
  r->stats.emplace(r->end - r->first, map_columns(o.width),
                   static_cast<std::uint64_t>(std::max<std::int64_t>(1, r->rate / kPauseDivisor)));
  if (o.from_us || o.to_us) {
    r->zoom.emplace(r->end - r->first, o.width - plot_left - plot_margin_right, false);
  }
  stretch_sink sink(r->first, r->end, &*r->stats, r->zoom ? &*r->zoom : nullptr);
  const bool find = o.order == tapeimage::order_choice::find;
  const tapeimage::bit_order given = tapeimage::given_order(o.order);
  const tapeimage::stream_result read = read_stream_of(r, find, given, &sink);
  if (!read.ok) {
    cli::complain(program_name, o.input, read.why.empty() ? in.reason() : read.why);
    return cli::exit_failure;
  }
  if (in.close() != files::open_status::ok) {
    cli::complain(program_name, o.input, in.reason());
    return cli::exit_failure;
  }
  sink.finish();
  const char* how = !find ? "given" : read.finding.found ? "found" : "undetermined";
  describe_tape(r, find ? read.finding.order : given, how);
  return go_on;
}

}  // namespace reelview
