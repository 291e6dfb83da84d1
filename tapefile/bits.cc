#include "tapefile/bits.h"

#include <algorithm>
#include <array>
#include <bit>

#include "tapeimage/bit_order.h"

namespace tapefile {

bool bit_packer::add(unsigned level, std::uint64_t count, std::uint64_t* taken,
                     std::uint64_t limit) {
  const std::uint64_t n = std::min(count, limit);
  if (taken) *taken = n;
  std::uint64_t left = n;
  if (left > 0 && used_ > 0) {
    const unsigned k = static_cast<unsigned>(std::min<std::uint64_t>(left, 8 - used_));
    byte_ = (byte_ << k) | (level ? (1u << k) - 1 : 0u);
    left -= k;
    used_ += k;
    if (used_ == 8) {
      if (!out_->put(static_cast<unsigned char>(byte_))) return false;
      byte_ = 0;
      used_ = 0;
    }
  }
  if (left >= 8) {
    static const std::array<unsigned char, 4096> low{};
    static const std::array<unsigned char, 4096> high = [] {
      std::array<unsigned char, 4096> a;
      a.fill(0xff);
      return a;
    }();
    const std::array<unsigned char, 4096>& block = level ? high : low;
    std::uint64_t whole = left / 8;
    while (whole > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(whole, block.size()));
      if (!out_->put({block.data(), k})) return false;
      whole -= k;
    }
    left %= 8;
  }
  if (left > 0) {
    byte_ = level ? (1u << left) - 1 : 0u;
    used_ = static_cast<unsigned>(left);
  }
  samples_ += n;
  return true;
}

bool bit_packer::finish(unsigned* last_bits) {
  *last_bits = 8;
  if (used_ == 0) return true;
  *last_bits = used_;
  const auto b = static_cast<unsigned char>((byte_ << (8 - used_)) & 0xffu);
  byte_ = 0;
  used_ = 0;
  return out_->put(b);
}

bool bit_unpacker::add(unsigned level, std::uint64_t count) {
  if (level == level_) {
    run_ += count;
    return true;
  }
  if (run_ > 0 && !out_->run(level_, run_, rate_, true)) return false;
  level_ = level;
  run_ = count;
  return true;
}

bool bit_unpacker::feed(std::span<const unsigned char> bytes) {
  for (const unsigned char b : bytes) {
    if (b == 0x00 || b == 0xff) {
      if (!add(b ? 1u : 0u, 8)) return false;
      continue;
    }
    if (!feed_partial(b, 8)) return false;
  }
  return true;
}

bool bit_unpacker::feed_partial(unsigned char last, unsigned bits) {
  // The samples in time order from bit 7 down, as runs: the length of each
  // is the count of leading bits equal to the first.
  unsigned b = msb_ ? last : tapeimage::reverse_bits(last);
  while (bits > 0) {
    const unsigned level = (b >> 7) & 1u;
    const unsigned same = (level ? ~b : b) & 0xffu;
    unsigned n = same == 0 ? 8 : static_cast<unsigned>(std::countl_zero(same)) - 24;
    if (n > bits) n = bits;
    if (!add(level, n)) return false;
    b = (b << n) & 0xffu;
    bits -= n;
  }
  return true;
}

bool bit_unpacker::finish() {
  if (run_ == 0) return true;
  const std::uint64_t n = run_;
  run_ = 0;
  return out_->run(level_, n, rate_, true);
}

}  // namespace tapefile
