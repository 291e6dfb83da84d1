// 600-baud FSK near the band's top, continuous phase (see scheme.h); the modem is fsk.h's.
#include "schemes/fsk.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

// Baud, the 0 and 1 tones, stop bits, the leader's tone, its seconds before
// a header and before data, the check.
constexpr fsk_timing timing{"fsk600", 600, 3995, 5327, 2, 5327, 2, 2, false};

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  render_fsk(timing, blocks, options, sink);
}

std::unique_ptr<loader> make(block_sink sink) { return make_fsk_loader(timing, std::move(sink)); }

}  // namespace

extern const scheme fsk600_scheme{"fsk600", "600-baud FSK: 1 = 5327 Hz, 0 = 3995 Hz, continuous phase", render, make};

}  // namespace schemes::detail
