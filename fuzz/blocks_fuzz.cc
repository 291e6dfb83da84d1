// Fuzz target: the block finder's pulse path as `reelinfo --blocks` and
// reelview drive it: every scheme's loader at once, fed through
// schemes::feeder in batches (idle loaders passing over the pulses too
// short to wake them), against each loader fed the same pulses one at a
// time.
//
// Input: byte 0 picks the tape's rate (modulo 6: 11025, 22050, 44100,
// 48000 or 96000 Hz, or 1 MHz, a microsecond a tick), byte 1 the batch's
// size (1 to 4096 pulses); the rest are pulses, levels alternating, each
// a byte of 1 to 255 ticks, or a 0 byte and two more, low first, for a
// longer pulse (0 skipped). Checks that the two ways find the same blocks:
// start, kind, bytes, name, outcome and every length measured, to the bit.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/byte_stream.h"
#include "schemes/scheme.h"

using fuzz::fail;

namespace {

bool same(const schemes::lengths& a, const schemes::lengths& b) {
  return a.count == b.count && a.first == b.first && a.sum == b.sum && a.sum2 == b.sum2;
}

bool same(const schemes::loaded_block& a, const schemes::loaded_block& b) {
  return a.start == b.start && a.scheme == b.scheme && a.kind == b.kind && a.bytes == b.bytes &&
         a.name == b.name && a.result == b.result && same(a.pilot, b.pilot) &&
         same(a.shorter, b.shorter) && same(a.longer, b.longer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static constexpr std::array<std::uint32_t, 6> rates = {11025, 22050, 44100,
                                                         48000, 96000, 1000000};
  const std::uint32_t rate = rates[data[0] % rates.size()];
  const std::size_t batch = 1 + (static_cast<std::size_t>(data[1]) * 4095) / 255;
  std::vector<schemes::pulse> pulses;
  bool high = true;
  for (std::size_t i = 2; i < size; ++i) {
    std::uint32_t ticks = data[i];
    if (ticks == 0) {
      if (i + 2 >= size) break;
      ticks = data[i + 1] | (static_cast<std::uint32_t>(data[i + 2]) << 8);
      i += 2;
      if (ticks == 0) continue;
    }
    pulses.push_back({static_cast<double>(ticks) / rate, high});
    high = !high;
  }

  const auto all = schemes::all();
  std::vector<std::vector<schemes::loaded_block>> together(all.size());
  std::vector<std::unique_ptr<schemes::loader>> loaders;
  for (std::size_t k = 0; k < all.size(); ++k) {
    loaders.push_back(all[k].make_loader(
        [&together, k](schemes::loaded_block&& b) { together[k].push_back(std::move(b)); }));
  }
  schemes::feeder feeder(std::move(loaders), batch);
  for (const schemes::pulse& p : pulses) feeder.add(p);
  feeder.finish();

  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::vector<schemes::loaded_block> alone = schemes::load(all[k], pulses);
    if (alone.size() != together[k].size()) fail("batches find other blocks than single pulses");
    for (std::size_t i = 0; i < alone.size(); ++i) {
      if (!same(alone[i], together[k][i])) fail("batches find other blocks than single pulses");
    }
  }
  return 0;
}
