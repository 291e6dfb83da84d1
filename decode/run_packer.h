// Packs runs of equal one-bit tape samples into a tape's stream bytes:
//
//   sample 8*i + j (j = 0..7, time order) is bit 7 - j of byte i (msb_first)
//                                         or bit j     of byte i (lsb_first)
//
// The last byte, if the samples do not fill it, is padded with 0 bits after
// the last sample.
#ifndef DECODE_RUN_PACKER_H_
#define DECODE_RUN_PACKER_H_

#include <cstdint>
#include <vector>

#include "tapeimage/bit_order.h"

namespace decode {

// Appends runs of samples to a byte vector as they complete whole bytes.
class run_packer {
 public:
  explicit run_packer(tapeimage::bit_order order)
      : lsb_(order == tapeimage::bit_order::lsb_first) {}

  // Appends `count` samples of `level` (0 or 1); whole bytes go to *out.
  void append(unsigned level, std::uint64_t count, std::vector<unsigned char>* out) {
    if (count - 1 < 63 - std::uint64_t{held_}) {
      // 1 .. 63 - held_ samples: they stay in the word (a pulse, mostly).
      const std::uint64_t ones = std::uint64_t{0} - (level & 1u);
      acc_ |= lsb_ ? (ones >> (64 - count)) << held_ : (ones << (64 - count)) >> held_;
      held_ += static_cast<unsigned>(count);
      return;
    }
    append_long(level, count, out);
  }

  // Appends the partial last byte, if any, padded with 0 bits.
  void finish(std::vector<unsigned char>* out);

 private:
  // append for runs that complete the word.
  void append_long(unsigned level, std::uint64_t count, std::vector<unsigned char>* out);
  // Moves the eight complete bytes held in acc_ to *out.
  void flush_word(std::vector<unsigned char>* out);

  bool lsb_;
  std::uint64_t acc_ = 0;  // samples not yet out: from bit 63 down (msb) or bit 0 up (lsb)
  unsigned held_ = 0;      // how many, 0..63
};

}  // namespace decode

#endif  // DECODE_RUN_PACKER_H_
