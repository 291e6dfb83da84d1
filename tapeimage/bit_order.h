// The order of the eight one-bit samples in a byte of a tape's stream. The
// stream holds samples in time order, eight to a byte; within a byte the
// first sample is either its most significant bit (msb_first) or its least
// significant bit (lsb_first):
//
//   msb_first: sample 0 = bit 7 (mask 0x80), ..., sample 7 = bit 0 (0x01)
//   lsb_first: sample 0 = bit 0 (mask 0x01), ..., sample 7 = bit 7 (0x80)
//
// A byte of all zeros or all ones reads the same either way. MSB first is
// the default wherever an order must be chosen.
#ifndef TAPEIMAGE_BIT_ORDER_H_
#define TAPEIMAGE_BIT_ORDER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tapeimage {

// Which bit of a byte holds its first sample.
enum class bit_order { msb_first, lsb_first };

// The order used when nothing says otherwise.
inline constexpr bit_order default_bit_order = bit_order::msb_first;

// The byte with its bits in the opposite order (bit 0 <-> bit 7, ...).
constexpr unsigned char reverse_bits(unsigned char byte) {
  unsigned b = byte;
  b = ((b & 0xf0u) >> 4) | ((b & 0x0fu) << 4);
  b = ((b & 0xccu) >> 2) | ((b & 0x33u) << 2);
  b = ((b & 0xaau) >> 1) | ((b & 0x55u) << 1);
  return static_cast<unsigned char>(b);
}

// Sample `index` (0 = first in time, 7 = last) of `byte`: 0 or 1.
constexpr unsigned sample_of(unsigned char byte, unsigned index, bit_order order) {
  const unsigned shift = order == bit_order::msb_first ? 7 - index : index;
  return (static_cast<unsigned>(byte) >> shift) & 1u;
}

// The eight samples of `byte` in time order, each 0 or 1.
std::array<std::uint8_t, 8> unpack_samples(unsigned char byte, bit_order order);

// The byte holding `samples` (time order, each 0 or 1; any non-zero is 1).
unsigned char pack_samples(std::span<const std::uint8_t, 8> samples, bit_order order);

// The name used on command lines and in summaries: "msb" or "lsb".
const char* bit_order_name(bit_order order);

// What the detector concluded.
struct bit_order_finding {
  bit_order order = default_bit_order;  // the order found, or the default
  bool found = false;                   // false: undetermined, order is the default
  double z = 0;                         // how significant the difference was
};

// Finds the bit order from the signal itself. Within a byte, neighbouring
// samples are neighbours under either order; only the pair across a byte
// boundary differs. Under the right order the change rate across boundaries
// equals the rate within bytes; under the wrong one it is the change rate of
// samples 15 apart. The detector counts changes within bytes and across
// boundaries read both ways, and picks the order whose boundary rate is
// closer to the rate within bytes once the two boundary counts differ with
// a z-score of at least 5. Leading silence (bytes 0x00 and 0xff) is skipped;
// then it looks at no more than look_limit bytes, stopping as soon as the
// order is found.
class bit_order_detector {
 public:
  // Most bytes of signal looked at after leading silence.
  static constexpr std::size_t look_limit = 384 * 1024;
  // The z-score at which the order counts as found.
  static constexpr double z_needed = 5.0;

  // Looks at the next bytes of the stream; returns how many of them it took:
  // all of them, or fewer once it is done.
  std::size_t look(std::span<const unsigned char> bytes);

  // True once the order is found or the look limit was reached; the caller
  // may also stop earlier (end of stream).
  bool done() const { return done_; }

  // True while only leading silence has been seen.
  bool in_leading_silence() const { return !started_; }

  // The conclusion from what was looked at so far.
  bit_order_finding finding() const;

 private:
  // Counts the bytes of `bytes` (all after leading silence), then decides
  // whether the order is found.
  void count(std::span<const unsigned char> bytes);

  bool started_ = false;          // a byte other than 0x00 and 0xff was seen
  bool done_ = false;             // found, or the look limit reached
  unsigned char last_ = 0;        // the byte before the next one
  std::size_t looked_ = 0;        // bytes counted, from the first signal byte
  std::size_t checked_at_ = 0;    // looked_ at the last decision
  std::uint64_t within_ = 0;      // changes within bytes (7 pairs a byte)
  std::uint64_t boundaries_ = 0;  // byte boundaries counted
  std::uint64_t msb_only_ = 0;    // boundaries that change read MSB first only
  std::uint64_t lsb_only_ = 0;    // boundaries that change read LSB first only
  std::uint64_t both_ = 0;        // boundaries that change read either way
};

// The detector over a whole stream held in memory.
bit_order_finding find_bit_order(std::span<const unsigned char> stream);

}  // namespace tapeimage

#endif  // TAPEIMAGE_BIT_ORDER_H_
