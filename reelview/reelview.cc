/*
 * Runs reelview: reads the command line, then passes one view_run through opening, checking,
 * output creation, reading and writing, stopping at the first step whose status is not go_on.
 * Helpers shared with the readers turn a sample count into text, add the block count to the facts,
 * the summary and the closing line, and turn --from and --to into a stretch in microseconds and
 * samples.
 */
#include "reelview/reelview.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sound_kind.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/length.h"
#include "cli/size.h"
#include "cli/wide.h"
#include "reelview/time_text.h"
#include "reelview/view_run.h"

namespace reelview {

namespace {

using wide = cli::wide_unsigned;

// Reads the command line; prints the help or the version if asked.
int read_command_line(int argc, char** argv, view_run* r) {
  std::string error;
  // Help and version print and end with success, and a wrong command line ends as a usage error;
  // only a drawing request goes on.
  switch (parse_command_line(argc, argv, &r->o, &error)) {
    case request::help:
      std::fputs(help_text.c_str(), stdout);
      return cli::exit_ok;
    case request::version:
      std::fputs("reelview (tapetools) " TAPE_VERSION "\n", stdout);
      return cli::exit_ok;
    case request::wrong:
      return usage_error(error);
    case request::draw:
      break;
  }
  return go_on;
}

// Opens the input and tells a recording from a tape image by its first
// bytes.
int open_input(view_run* r) {
  files::input_file& in = r->tape;
  if (in.open(r->o.input.c_str()) != files::open_status::ok ||
      in.read_head() != files::open_status::ok) {
    cli::complain(program_name, r->o.input, in.reason());
    return cli::exit_failure;
  }
  // A recording is told by a known sound container in the head bytes; its handle is closed here,
  // while a tape's stays open.
  r->sound = !audio::sound_container(in.head()).empty();
  if (r->sound) in.close();
  return go_on;
}

// The input's own checks: a tape's header, a recording's format.
int check_input(view_run* r) { return r->sound ? check_sound(r) : check_tape(r); }

// Reads the input, gathering what the picture shows.
int read_input(view_run* r) { return r->sound ? read_sound(r) : read_tape(r); }

}  // namespace

std::string length_of(std::uint64_t samples, std::int64_t rate) {
  return cli::format_length(samples, 1, static_cast<std::int32_t>(rate));
}

void note_blocks(view_run* r) {
  const std::vector<block_mark>& b = r->view.blocks;
  if (b.empty()) return;
  const auto loads = static_cast<std::uint64_t>(
      std::count_if(b.begin(), b.end(), [](const block_mark& m) { return m.ok(); }));
  // Only blocks whose ok() holds count as loads; the same text goes to the page facts, the
  // picture's summary and the line printed at the end.
  const std::string text = cli::counted(b.size(), "block") + ", " + std::to_string(loads) + " load";
  r->page_facts.push_back({"blocks", text});
  r->view.summary += ", " + text;
  r->said += ", " + text;
}

int usage_error(const std::string& message) { return cli::usage_error(program_name, message); }

bool find_stretch(const options& o, std::uint64_t count, std::int64_t rate, std::int64_t* from_us,
                  std::int64_t* to_us, std::uint64_t* first, std::uint64_t* end, std::string* why) {
  const auto length_us = static_cast<std::int64_t>(wide{count} * kMicro / static_cast<wide>(rate));
  *from_us = o.from_us.value_or(0);
  *to_us = std::min(o.to_us.value_or(length_us), length_us);
  // The stretch never ends before it starts: --from 5 with --to 3 gives a to_us of 6.
  if (*to_us <= *from_us) *to_us = *from_us + 1;
  // In samples, exactly: to the input's last sample when no --to is given.
  *first = std::min(count, sample_at(*from_us, rate, false));
  *end = o.to_us ? std::min(count, sample_at(*o.to_us, rate, true)) : count;
  *end = std::max(*first, *end);
  // An empty input passes even with --from past its end, since count is 0.
  if (count > 0 && *first >= count) {
    *why = "--from " + format_time(*from_us, 3) + " lies at or past the end, " +
           format_time(length_us, 3);
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  view_run r;
  if (const int status = read_command_line(argc, argv, &r); status != go_on) return status;
  // Each step reads and fills the shared run in this order; any status other than go_on ends the
  // program with it.
  for (const auto step : {open_input, check_input, create_output, read_input, write_output}) {
    if (const int status = step(&r); status != go_on) return status;
  }
  if (!r.o.quiet) std::printf("%s\n", r.said.c_str());
  return cli::exit_ok;
}

}  // namespace reelview
