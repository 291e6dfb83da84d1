// Fuzz target: the tape schemes' loaders (schemes/) on any pulses, and each
// scheme's renderer and loader on any bytes.
//
// Input: byte 0 picks the scheme (its index in the table, modulo), byte 1
// a speed factor (0.92 to 1.08); the rest read as pulses, two bytes each,
// low first, the length in microseconds (0 to 65535; 0 skipped), levels
// alternating, fed to every loader. Checks that each block found belongs to
// that loader's scheme, starts no earlier than the block before and no
// later than the pulses fed, holds at most 65536 bytes, and that a second
// run gives the same blocks. Then renders the first 256 bytes of the rest
// as a data block in the picked scheme (short leader), stretched by the
// speed factor, and checks that it loads, whole and ok.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/byte_stream.h"
#include "schemes/scheme.h"

using fuzz::fail;

namespace {

std::vector<schemes::loaded_block> load_all(const schemes::scheme& s,
                                            const std::vector<schemes::pulse>& pulses) {
  return schemes::load(s, pulses);
}

void check_blocks(const schemes::scheme& s, const std::vector<schemes::loaded_block>& blocks,
                  double total) {
  double last = 0;
  for (const schemes::loaded_block& b : blocks) {
    if (b.scheme != s.name) fail("a block of another scheme");
    if (b.start < last || b.start > total + 1e-9) fail("a block starts out of order");
    if (b.bytes.size() > 65536) fail("a block of more than 65536 bytes");
    last = b.start;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto all = schemes::all();
  const schemes::scheme& picked = all[data[0] % all.size()];
  const double speed = 0.92 + 0.16 * data[1] / 255.0;
  std::vector<schemes::pulse> pulses;
  double total = 0;
  bool high = true;
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    const unsigned us = data[i] | (static_cast<unsigned>(data[i + 1]) << 8);
    if (us == 0) continue;
    pulses.push_back({us * 1e-6, high});
    total += us * 1e-6;
    high = !high;
  }
  for (const schemes::scheme& s : all) {
    const std::vector<schemes::loaded_block> first = load_all(s, pulses);
    check_blocks(s, first, total);
    const std::vector<schemes::loaded_block> again = load_all(s, pulses);
    if (again.size() != first.size()) fail("a second run finds other blocks");
    for (std::size_t i = 0; i < first.size(); ++i) {
      if (again[i].bytes != first[i].bytes || again[i].result != first[i].result ||
          again[i].start != first[i].start) {
        fail("a second run finds other blocks");
      }
    }
  }

  const std::vector<unsigned char> payload(data + 2, data + std::min<std::size_t>(size, 258));
  const schemes::block b{schemes::block_kind::data, payload, ""};
  schemes::render_options options;
  options.leader = 0.1;
  std::vector<schemes::pulse> rendered = schemes::render(picked, {&b, 1}, options);
  for (schemes::pulse& p : rendered) p.seconds *= speed;
  const std::vector<schemes::loaded_block> loaded = schemes::load(picked, rendered);
  if (loaded.size() != 1) fail("a rendered block is not found once");
  if (loaded[0].result != schemes::outcome::ok) fail("a rendered block does not load");
  if (loaded[0].bytes != payload) fail("a rendered block loads other bytes");
  return 0;
}
