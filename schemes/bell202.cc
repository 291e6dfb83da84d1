// Bell 202 tones at 1200 baud, continuous phase (see scheme.h); the modem is fsk.h's.
#include "schemes/fsk.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

// Baud, the 0 and 1 tones, stop bits, the leader's tone, its seconds before
// a header and before data, the check.
constexpr fsk_timing timing{"bell202", 1200, 2200, 1200, 1, 1200, 2, 2, false};

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  render_fsk(timing, blocks, options, sink);
}

std::unique_ptr<loader> make(block_sink sink) { return make_fsk_loader(timing, std::move(sink)); }

}  // namespace

extern const scheme bell202_scheme{"bell202", "Bell 202, 1200 baud: mark 1200 Hz, space 2200 Hz, continuous phase", render, make};

}  // namespace schemes::detail
