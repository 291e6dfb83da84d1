// The FSK schemes' shared modem: bits as tones of two frequencies, sent as
// an asynchronous serial line (a start bit 0, 8 data bits low first, stop
// bits 1) after a leader tone, in the common frame (frame.h). The tone's
// phase runs on across bits, so schemes whose bits hold whole cycles and
// continuous-phase ones render alike.
//
// The loader measures the leader's half-cycles (at least 128, each within
// 25 % of the nominal one) and scales every timing by them, so a tape off
// speed loads. It finds each start bit at the first half-cycle nearer the 0
// tone, then reads each bit by counting the half-cycles (crossings,
// interpolated) in the middle 70 % of its time: the tone nearer that count
// gives the bit, which any split of half-cycles across bits leaves alone. A
// half-cycle over 3 times the slower tone's, or no start bit within 8 bits'
// time, ends the block.
#ifndef SCHEMES_FSK_H_
#define SCHEMES_FSK_H_

#include <memory>
#include <span>
#include <string_view>

#include "schemes/scheme.h"

namespace schemes::detail {

// An FSK scheme's timings.
struct fsk_timing {
  std::string_view name;
  double baud;
  double zero_hz;         // the tone of 0 bits
  double one_hz;          // the tone of 1 bits
  int stop_bits;
  double leader_hz;       // the leader's tone (one of the two)
  double header_leader;   // seconds of leader before a header
  double data_leader;     // and before data
  bool crc;               // the CRC-16 check, else the XOR one
};

// Renders `blocks` with `timing`.
void render_fsk(const fsk_timing& timing, std::span<const block> blocks,
                const render_options& options, const pulse_sink& sink);

// A loader of `timing`'s blocks.
std::unique_ptr<loader> make_fsk_loader(const fsk_timing& timing, block_sink sink);

}  // namespace schemes::detail

#endif  // SCHEMES_FSK_H_
