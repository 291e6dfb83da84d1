#include "tapefile/bits.h"

#include <algorithm>
#include <array>

namespace tapefile {

bool bit_packer::add(unsigned level, std::uint64_t count, std::uint64_t* taken,
                     std::uint64_t limit) {
  const std::uint64_t n = std::min(count, limit);
  if (taken) *taken = n;
  std::uint64_t left = n;
  const unsigned fill = level ? 0xffu : 0u;
  while (left > 0 && used_ > 0) {
    byte_ = (byte_ << 1) | (level ? 1u : 0u);
    --left;
    if (++used_ == 8) {
      if (!out_->put(static_cast<unsigned char>(byte_))) return false;
      byte_ = 0;
      used_ = 0;
    }
  }
  if (left >= 8) {
    std::array<unsigned char, 4096> block;
    block.fill(static_cast<unsigned char>(fill));
    std::uint64_t whole = left / 8;
    while (whole > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(whole, block.size()));
      if (!out_->put({block.data(), k})) return false;
      whole -= k;
    }
    left %= 8;
  }
  for (; left > 0; --left) {
    byte_ = (byte_ << 1) | (level ? 1u : 0u);
    ++used_;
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
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned shift = msb_ ? 7 - i : i;
    if (!add((static_cast<unsigned>(last) >> shift) & 1u, 1)) return false;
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
