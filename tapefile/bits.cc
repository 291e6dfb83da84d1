#include "tapefile/bits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "tapeimage/bit_order.h"

namespace tapefile {

bool bit_packer::add_across(unsigned level, std::uint64_t n) {
  std::uint64_t left = n;
  if (used_ > 0) {
    const unsigned k = 8 - used_;
    byte_ = (byte_ << k) | (level ? (1u << k) - 1 : 0u);
    left -= k;
    if (!emit(static_cast<unsigned char>(byte_ & 0xffu))) return false;
    byte_ = 0;
    used_ = 0;
  }
  const int fill = level ? 0xff : 0x00;
  for (std::uint64_t whole = left / 8; whole > 0;) {
    if (fill_ == buffer_.size() && !flush()) return false;
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>(whole, buffer_.size() - fill_));
    std::memset(buffer_.data() + fill_, fill, k);
    fill_ += k;
    whole -= k;
  }
  left %= 8;
  if (left > 0) {
    byte_ = level ? (1u << left) - 1 : 0u;
    used_ = static_cast<unsigned>(left);
  }
  return true;
}

bool bit_packer::flush() {
  const std::size_t n = fill_;
  fill_ = 0;
  return n == 0 || out_->put({buffer_.data(), n});
}

bool bit_packer::finish(unsigned* last_bits) {
  *last_bits = 8;
  if (used_ > 0) {
    *last_bits = used_;
    const auto b = static_cast<unsigned char>((byte_ << (8 - used_)) & 0xffu);
    byte_ = 0;
    used_ = 0;
    if (!emit(b)) return false;
  }
  return flush();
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

namespace {

// A byte's samples (first in time in bit 7) as runs: their count and lengths.
struct byte_runs {
  unsigned char count;
  std::array<unsigned char, 8> length;
};

// The runs of each of the 256 bytes.
const std::array<byte_runs, 256> runs_of_byte = [] {
  std::array<byte_runs, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    byte_runs& r = t[b];
    for (int i = 7; i >= 0; --i) {
      if (i == 7 || (((b >> i) ^ (b >> (i + 1))) & 1u) != 0) ++r.count;
      ++r.length[r.count - 1u];
    }
  }
  return t;
}();

}  // namespace

bool bit_unpacker::feed(std::span<const unsigned char> bytes) {
  for (const unsigned char byte : bytes) {
    const unsigned b = msb_ ? byte : tapeimage::reverse_bits(byte);
    const byte_runs& r = runs_of_byte[b];
    unsigned level = b >> 7;
    if (!add(level, r.length[0])) return false;
    for (unsigned i = 1; i < r.count; ++i) {
      // A run inside the byte: the one in hand ends.
      if (!out_->run(level_, run_, rate_, true)) return false;
      level ^= 1u;
      level_ = level;
      run_ = r.length[i];
    }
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
