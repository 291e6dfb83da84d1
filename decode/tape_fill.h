// The output fill: the tape's one-bit samples, written level by level up
// to each edge as the edges are placed.
//
// Out: the tape's stream, one-bit samples eight to a byte in the chosen bit
//      order (run_packer.h), handed on in bounded pieces; the count of
//      edges and the histogram of pulse lengths in tape samples.
#ifndef DECODE_TAPE_FILL_H_
#define DECODE_TAPE_FILL_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "decode/run_packer.h"
#include "tapeimage/bit_order.h"

namespace decode {

// Number of bins of the pulse length histogram: bin b holds lengths from
// 2^b to 2^(b+1) - 1 tape samples.
inline constexpr int histogram_bins = 40;

class tape_fill {
 public:
  using histogram = std::array<std::uint64_t, histogram_bins>;
  using spiller = std::function<void(std::vector<unsigned char>*)>;
  // `spill` (if set) takes the bytes collected when they grow large;
  // `lengths` counts the pulses.
  tape_fill(tapeimage::bit_order order, const spiller& spill, histogram* lengths)
      : packer_(order), spill_(spill), lengths_(lengths) {}

  // Fills the tape with the level after the last edge up to (not
  // including) sample k.
  void fill_to(std::uint64_t k, std::vector<unsigned char>* out);
  // An edge: the level after it is the other one.
  void turn() { out_level_ ^= 1u; }
  // Sets the level after the last edge (before the first: the level the
  // tape starts at).
  void set_level(bool high) { out_level_ = high ? 1 : 0; }
  bool level() const { return out_level_ != 0; }
  // Appends the last byte, if any.
  void finish(std::vector<unsigned char>* out) { packer_.finish(out); }
  // First tape sample not yet out.
  std::uint64_t next() const { return tape_next_; }
  // Level changes in the tape so far.
  std::uint64_t edges() const { return edges_; }

 private:
  run_packer packer_;
  const spiller& spill_;
  histogram* lengths_;
  std::uint64_t tape_next_ = 0;  // first tape sample not yet out
  std::uint64_t last_edge_ = 0;  // tape sample of the last edge
  std::uint64_t edges_ = 0;
  unsigned last_level_ = 0;  // level of tape sample tape_next_ - 1
  unsigned out_level_ = 0;   // level of the tape after the last placed edge
};

}  // namespace decode

#endif  // DECODE_TAPE_FILL_H_
