#include "decode/run_packer.h"

namespace decode {

namespace {

// `count` (1..64) one bits from bit 63 down to bit 64 - count.
std::uint64_t top_ones(unsigned count) { return ~std::uint64_t{0} << (64 - count); }

// `count` (1..64) one bits from bit 0 up to bit count - 1.
std::uint64_t low_ones(unsigned count) { return ~std::uint64_t{0} >> (64 - count); }

}  // namespace

void run_packer::flush_word(std::vector<unsigned char>* out) {
  const std::size_t at = out->size();
  out->resize(at + 8);
  unsigned char* bytes = out->data() + at;
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned shift = lsb_ ? 8 * i : 56 - 8 * i;
    bytes[i] = static_cast<unsigned char>((acc_ >> shift) & 0xffu);
  }
  acc_ = 0;
  held_ = 0;
}

void run_packer::append_long(unsigned level, std::uint64_t count, std::vector<unsigned char>* out) {
  while (count > 0) {
    if (held_ == 0 && count >= 64) {
      // Whole words of one level go out as bytes at once.
      out->insert(out->end(), static_cast<std::size_t>(count / 64) * 8,
                  static_cast<unsigned char>(level != 0 ? 0xff : 0x00));
      count %= 64;
      continue;
    }
    const unsigned room = 64 - held_;
    const unsigned take = count < room ? static_cast<unsigned>(count) : room;
    if (level != 0) {
      acc_ |= lsb_ ? low_ones(take) << held_ : top_ones(take) >> held_;
    }
    held_ += take;
    count -= take;
    if (held_ == 64) flush_word(out);
  }
}

void run_packer::finish(std::vector<unsigned char>* out) {
  const unsigned bytes = (held_ + 7) / 8;
  for (unsigned i = 0; i < bytes; ++i) {
    const unsigned shift = lsb_ ? 8 * i : 56 - 8 * i;
    out->push_back(static_cast<unsigned char>((acc_ >> shift) & 0xffu));
  }
  acc_ = 0;
  held_ = 0;
}

}  // namespace decode
