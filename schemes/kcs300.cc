// 300-baud Kansas City (see scheme.h); the modem is fsk.h's.
#include "schemes/fsk.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

// Baud, the 0 and 1 tones, stop bits, the leader's tone, its seconds before
// a header and before data, the check.
constexpr fsk_timing timing{"kcs300", 300, 1200, 2400, 2, 2400, 5, 5, false};

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  render_fsk(timing, blocks, options, sink);
}

std::unique_ptr<loader> make(block_sink sink) { return make_fsk_loader(timing, std::move(sink)); }

}  // namespace

extern const scheme kcs300_scheme{"kcs300", "300-baud Kansas City: 0 = four cycles of 1200 Hz, 1 = eight of 2400 Hz", render, make};

}  // namespace schemes::detail
