// 1200-baud FSK blocks checked by a CRC-16 (see scheme.h); the modem is fsk.h's.
#include "schemes/fsk.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

// Baud, the 0 and 1 tones, stop bits, the leader's tone, its seconds before
// a header and before data, the check.
constexpr fsk_timing timing{"crc1200", 1200, 1200, 2400, 1, 2400, 5, 5, true};

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  render_fsk(timing, blocks, options, sink);
}

std::unique_ptr<loader> make(block_sink sink) { return make_fsk_loader(timing, std::move(sink)); }

}  // namespace

extern const scheme crc1200_scheme{"crc1200", "1200-baud FSK blocks with a CRC-16, after a 5 s leader", render, make};

}  // namespace schemes::detail
