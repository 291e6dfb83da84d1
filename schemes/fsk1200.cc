// 1200-baud FSK with leaders of 16000 and 4000 cycles (see scheme.h); the modem is fsk.h's.
#include "schemes/fsk.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

// Baud, the 0 and 1 tones, stop bits, the leader's tone, its seconds before
// a header and before data, the check.
constexpr fsk_timing timing{"fsk1200", 1200, 1200, 2400, 2, 2400, 16000 / 2400.0, 4000 / 2400.0, false};

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  render_fsk(timing, blocks, options, sink);
}

std::unique_ptr<loader> make(block_sink sink) { return make_fsk_loader(timing, std::move(sink)); }

}  // namespace

extern const scheme fsk1200_scheme{"fsk1200", "1200-baud FSK: 0 = a cycle of 1200 Hz, 1 = two of 2400 Hz; 2 stop bits", render, make};

}  // namespace schemes::detail
