/*
 * Packs runs of one-bit samples into bytes and unpacks bytes back into runs. The packer holds up
 * to 63 samples in a 64-bit word and moves whole bytes into a 16 KiB buffer. The buffer goes to
 * the sink when full, on flush() or on finish(), and long runs become whole 0x00 or 0xff bytes
 * written straight into it. The unpacker reads eight bytes as one word and finds level changes
 * with an XOR. It batches the runs that end and hands the batch on before feed() returns, while
 * the open run stays in hand.
 */
#include "tapefile/bits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "tapeimage/bit_order.h"

namespace tapefile {

bool bit_packer::add_across(unsigned level, std::uint64_t n) {
  // Fills the 64 samples under way and moves them to the buffer.
  const unsigned k = 64 - used_;
  // All 64 bits are set for a high level, so any shift of this value gives a run of ones.
  const std::uint64_t ones = level ? ~std::uint64_t{0} : 0u;
  // k is 64 only when the word is empty, and a shift by 64 is undefined, so that case is separate.
  // Example: with used_ 60 and n 30, 4 samples fill the word and 8 bytes go out. Then 3 whole
  // bytes follow, and 2 samples stay in bits_.
  bits_ = k == 64 ? ones : (bits_ << k) | (ones >> used_);
  used_ = 64;
  if (!emit_whole()) return false;
  std::uint64_t left = n - k;
  const int fill = level ? 0xff : 0x00;
  // After emit_whole() the word is empty and byte-aligned, so whole bytes of the run can be memset
  // into the buffer, which is put each time it fills.
  for (std::uint64_t whole = left / 8; whole > 0;) {
    if (fill_ == buffer_.size() && !put_buffer()) return false;
    const std::size_t m =
        static_cast<std::size_t>(std::min<std::uint64_t>(whole, buffer_.size() - fill_));
    std::memset(buffer_.data() + fill_, fill, m);
    fill_ += m;
    whole -= m;
  }
  left %= 8;
  bits_ = left == 0 ? 0 : ones >> (64 - left);
  used_ = static_cast<unsigned>(left);
  return true;
}

bool bit_packer::emit_whole() {
  const unsigned whole = used_ / 8;
  // At most 8 bytes are added and the buffer holds 16 KiB, so one put always makes room.
  if (fill_ + whole > buffer_.size() && !put_buffer()) return false;
  for (unsigned i = 1; i <= whole; ++i) {
    // Byte i takes the 8 samples just below bit used_-8(i-1), so the earliest samples go out
    // first.
    buffer_[fill_++] = static_cast<unsigned char>((bits_ >> (used_ - 8 * i)) & 0xffu);
  }
  used_ %= 8;
  bits_ = used_ == 0 ? 0 : bits_ & ((std::uint64_t{1} << used_) - 1);
  return true;
}

bool bit_packer::put_buffer() {
  const std::size_t n = fill_;
  // fill_ is cleared before the put, so the buffer is empty even if the sink fails; an empty
  // buffer never calls the sink.
  fill_ = 0;
  return n == 0 || out_->put({buffer_.data(), n});
}

bool bit_packer::flush() { return emit_whole() && put_buffer(); }

bool bit_packer::finish(unsigned* last_bits) {
  *last_bits = 8;
  if (!emit_whole()) return false;
  // last_bits stays 8 also when nothing was packed at all.
  if (used_ > 0) {
    *last_bits = used_;
    // The partial byte is left-aligned, so the first sample is in bit 7 and the padding is zero.
    // For example, the samples 1, 0, 1 (bits_ 0b101) give 0xa0.
    const auto b = static_cast<unsigned char>((bits_ << (8 - used_)) & 0xffu);
    bits_ = 0;
    used_ = 0;
    if (fill_ == buffer_.size() && !put_buffer()) return false;
    buffer_[fill_++] = b;
  }
  return put_buffer();
}

bool bit_unpacker::add(unsigned level, std::uint64_t count) {
  // A run of the same level extends the run in hand, so a run split between feed() and
  // feed_partial() comes out once.
  if (level == level_) {
    run_ += count;
    return true;
  }
  // feed() empties the batch before it returns, so handing this run straight to run() keeps the
  // order. A run_ of 0, as at the start, has nothing to hand on.
  if (run_ > 0 && !out_->run(level_, run_, rate_, true)) return false;
  level_ = level;
  run_ = count;
  return true;
}

namespace {

// Eight bytes' samples as a word, the first in time in bit 63 (bytes whose
// first sample is bit 0 reversed).
std::uint64_t word_of(const unsigned char* bytes, std::size_t n, bool msb_first) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w = (w << 8) | bytes[i];
  w <<= 8 * (8 - n);
  if (!msb_first) {
    // These lines reverse the bits within each byte but not the order of the bytes: an lsb-first
    // 0x01 becomes 0x80.
    w = ((w & 0xf0f0f0f0f0f0f0f0u) >> 4) | ((w & 0x0f0f0f0f0f0f0f0fu) << 4);
    w = ((w & 0xccccccccccccccccu) >> 2) | ((w & 0x3333333333333333u) << 2);
    w = ((w & 0xaaaaaaaaaaaaaaaau) >> 1) | ((w & 0x5555555555555555u) << 1);
  }
  return w;
}

}  // namespace

bool bit_unpacker::hand_on() {
  const std::size_t n = count_;
  count_ = 0;
  return out_->pulses(batch_level_, {batch_.data(), n}, rate_);
}

bool bit_unpacker::feed_word(std::uint64_t w, unsigned bits) {
  // With no run in hand, the level comes from the first sample, so bit 63 shows no false edge.
  if (run_ == 0) level_ = static_cast<unsigned>(w >> 63);
  // A bit set where a sample differs from the one before it: a run ends.
  std::uint64_t edges = w ^ ((w >> 1) | (static_cast<std::uint64_t>(level_) << 63));
  if (bits < 64) edges &= ~std::uint64_t{0} << (64 - bits);
  unsigned at = 0;  // the samples of the word taken
  // Example: level_ 1 and run_ 5, then the byte 0xe0 with bits 8. The only edge is at p 3, so the
  // high run ends at 8 samples and 5 low samples stay in run_.
  while (edges != 0) {
    const auto p = static_cast<unsigned>(std::countl_zero(edges));
    run_ += p - at;
    if (!end_run()) return false;
    level_ ^= 1u;
    run_ = 0;
    at = p;
    edges &= ~(std::uint64_t{1} << (63 - p));
  }
  // The samples after the last edge stay in run_, which the next word or feed_partial() may
  // extend.
  run_ += bits - at;
  return true;
}

bool bit_unpacker::feed(std::span<const unsigned char> bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    if (!feed_word(word_of(bytes.data() + i, 8, msb_), 64)) return false;
  }
  if (i < bytes.size()) {
    const std::size_t n = bytes.size() - i;
    if (!feed_word(word_of(bytes.data() + i, n, msb_), static_cast<unsigned>(8 * n))) return false;
  }
  // The ended runs are handed on here, so none wait in the batch between calls.
  return count_ == 0 || hand_on();
}

bool bit_unpacker::feed_partial(unsigned char last, unsigned bits) {
  // The samples in time order from bit 7 down, as runs: the length of each
  // is the count of leading bits equal to the first.
  unsigned b = msb_ ? last : tapeimage::reverse_bits(last);
  while (bits > 0) {
    const unsigned level = (b >> 7) & 1u;
    const unsigned same = (level ? ~b : b) & 0xffu;
    // countl_zero counts over a 32-bit unsigned, so 24 of its zeros lie above bit 7, and a same of
    // 0 means all 8 samples match. Example: 0xe0 with bits 5 gives 3 high samples, then 2 low
    // ones.
    unsigned n = same == 0 ? 8 : static_cast<unsigned>(std::countl_zero(same)) - 24;
    if (n > bits) n = bits;
    if (!add(level, n)) return false;
    b = (b << n) & 0xffu;
    bits -= n;
  }
  return true;
}

bool bit_unpacker::finish() {
  // A run_ of 0 means no sample was fed, so nothing is handed on.
  if (run_ == 0) return true;
  const std::uint64_t n = run_;
  run_ = 0;
  return out_->run(level_, n, rate_, true);
}

}  // namespace tapefile
