// The output: a picture (SVG) or a page (HTML), written whole or not at all.
#include <cerrno>
#include <cstdio>

#include "cli/exit_status.h"
#include "cli/finish.h"
#include "reelview/view_run.h"

namespace reelview {

namespace {

// The picture or the page of what was gathered.
std::string render(view_run* r) {
  view_input& view = r->view;
  view.title = r->o.input;
  view.rate = r->rate;
  view.from_us = r->from_us;
  view.to_us = r->to_us;
  view.width = r->o.width;
  view.pulses = &*r->stats;
  view.signal = r->zoom ? &*r->zoom : nullptr;
  map_frame frame;
  std::string svg = draw_svg(view, &frame);
  if (!r->o.html) return svg;
  // The page holds the picture without its XML declaration.
  svg.erase(0, svg.find("<svg"));
  return page_html(view.title, svg, r->page_facts, frame, view.from_us, view.to_us, view.rate);
}

}  // namespace

int create_output(view_run* r) {
  std::optional<files::file_id> not_over;
  if (r->sound) {
    not_over = r->reader.id();
  } else {
    not_over = r->tape.id();
  }
  if (!r->out.create(r->o.output, not_over)) {
    cli::complain(program_name, r->o.output, r->out.reason());
    return cli::exit_failure;
  }
  return go_on;
}

int write_output(view_run* r) {
  const std::string text = render(r);
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), r->out.stream()) != text.size()) {
    const std::string why = errno != 0 ? files::error_text(errno) : "write error";
    r->out.discard();
    cli::complain(program_name, r->o.output, why);
    return cli::exit_failure;
  }
  if (!r->out.commit()) {
    cli::complain(program_name, r->o.output, r->out.reason());
    return cli::exit_failure;
  }
  return go_on;
}

}  // namespace reelview
