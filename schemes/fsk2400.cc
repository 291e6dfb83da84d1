// 1200-baud FSK at twice the speed: 2400 and 4800 Hz (see scheme.h); the modem is fsk.h's.
#include "schemes/fsk.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

// Baud, the 0 and 1 tones, stop bits, the leader's tone, its seconds before
// a header and before data, the check.
constexpr fsk_timing timing{"fsk2400", 2400, 2400, 4800, 2, 4800, 32000 / 4800.0, 8000 / 4800.0, false};

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  render_fsk(timing, blocks, options, sink);
}

std::unique_ptr<loader> make(block_sink sink) { return make_fsk_loader(timing, std::move(sink)); }

}  // namespace

extern const scheme fsk2400_scheme{"fsk2400", "2400-baud FSK: 0 = a cycle of 2400 Hz, 1 = two of 4800 Hz; 2 stop bits", render, make};

}  // namespace schemes::detail
