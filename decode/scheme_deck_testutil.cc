/*
 * Helpers that turn scheme test data into tape inputs and check what a scheme's loader recovers. A
 * test can build blocks, unpack a decoded stream into levels, turn those levels into pulses, then
 * ask `loaded` which blocks come back and `count` how many. `wear_pulses` changes only the pulse
 * type the wear model takes.
 */
#include "decode/scheme_deck_testutil.h"

#include <algorithm>

namespace decode::scheme_deck {

wear::shape shape_of(const schemes::scheme& s) {
  // Three scheme names give square pulses; any other name, including an unknown one, gives sines.
  const bool pulses = s.name == "rom" || s.name == "three-pulse" || s.name == "bursts";
  return pulses ? wear::shape::square : wear::shape::sine;
}

std::vector<schemes::block> blocks(std::uint32_t seed, int bytes) {
  // An xorshift generator seeded from `seed`, so the same seed always gives the same header and
  // data bytes; `next` returns the top byte of the state.
  std::uint64_t x = 0x9e3779b97f4a7c15u ^ (std::uint64_t{seed} * 0xbf58476d1ce4e5b9u);
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<unsigned char>(x >> 56);
  };
  schemes::block header;
  header.kind = schemes::block_kind::header;
  // No name: the renderers write none over the bytes given.
  for (int i = 0; i < 17; ++i) header.bytes.push_back(next());
  schemes::block data;
  for (int i = 0; i < bytes; ++i) data.bytes.push_back(next());
  return {header, data};
}

std::vector<wear::pulse> wear_pulses(const std::vector<schemes::pulse>& pulses) {
  std::vector<wear::pulse> out;
  out.reserve(pulses.size());
  // A high pulse becomes level 1 and a low pulse level 0; durations are copied unchanged.
  for (const auto& p : pulses) out.push_back({p.seconds, p.high ? 1 : 0});
  return out;
}

std::vector<schemes::pulse> pulses_of_levels(const std::vector<std::uint8_t>& levels,
                                             std::int64_t rate) {
  std::vector<schemes::pulse> out;
  const double second = 1 / static_cast<double>(rate);
  std::size_t from = 0;
  // `k` runs up to and including the size, so the last run is closed at the end. For example,
  // levels 1,1,0 at rate 4 give a 0.5 s high pulse and a 0.25 s low pulse; empty levels give no
  // pulses.
  for (std::size_t k = 1; k <= levels.size(); ++k) {
    if (k == levels.size() || levels[k] != levels[from]) {
      out.push_back({static_cast<double>(k - from) * second, levels[from] != 0});
      from = k;
    }
  }
  return out;
}

std::vector<std::uint8_t> unpack(const std::vector<unsigned char>& stream, std::uint64_t count) {
  std::vector<std::uint8_t> levels(count);
  // Reads MSB-first only: sample 10 is bit 5 of byte 1. Samples past the end of the stream stay 0.
  for (std::uint64_t k = 0; k < count && k / 8 < stream.size(); ++k) {
    levels[k] = static_cast<std::uint8_t>((stream[k / 8] >> (7 - k % 8)) & 1u);
  }
  return levels;
}

std::vector<bool> loaded(const schemes::scheme& s, const std::vector<schemes::pulse>& pulses,
                         const std::vector<schemes::block>& want) {
  const auto found = schemes::load(s, pulses);
  std::vector<bool> which(want.size(), false);
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A wanted block counts if any found block matches it; the four-iterator `std::equal` also
    // requires equal lengths, so a found block that is longer or shorter than the wanted one does
    // not match.
    which[i] = std::any_of(found.begin(), found.end(), [&](const schemes::loaded_block& b) {
      return b.result == schemes::outcome::ok && b.kind == want[i].kind &&
             std::equal(b.bytes.begin(), b.bytes.end(), want[i].bytes.begin(), want[i].bytes.end());
    });
  }
  return which;
}

int count(const std::vector<bool>& which) {
  return static_cast<int>(std::count(which.begin(), which.end(), true));
}

}  // namespace decode::scheme_deck
