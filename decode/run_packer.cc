#include "decode/run_packer.h"

namespace decode {

void run_packer::flush_word(std::vector<unsigned char>* out) {
  // From locals: a store through `bytes` may alias any member.
  const std::uint64_t acc = acc_;
  const bool lsb = lsb_;
  const std::size_t at = out->size();
  out->resize(at + 8);
  unsigned char* bytes = out->data() + at;
  for (unsigned i = 0; i < 8; ++i) {
    bytes[i] = static_cast<unsigned char>((acc >> (lsb ? 8 * i : 56 - 8 * i)) & 0xffu);
  }
  acc_ = 0;
  held_ = 0;
}

void run_packer::append_long(unsigned level, std::uint64_t count, std::vector<unsigned char>* out) {
  if (count == 0) return;
  // `count` is at least the room left in the word: it completes it, ...
  const std::uint64_t ones = std::uint64_t{0} - (level & 1u);
  acc_ |= lsb_ ? ones << held_ : ones >> held_;
  count -= 64 - held_;
  flush_word(out);
  // ... whole words of one level go out as bytes at once, ...
  if (count >= 64) {
    out->insert(out->end(), static_cast<std::size_t>(count / 64) * 8,
                static_cast<unsigned char>(ones & 0xffu));
    count %= 64;
  }
  // ... and the rest begins the next word.
  if (count > 0) {
    acc_ = lsb_ ? ones >> (64 - count) : ones << (64 - count);
    held_ = static_cast<unsigned>(count);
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
