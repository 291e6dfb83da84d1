// Pulse statistics of a one-bit signal in bounded memory, whatever its
// length: the signal's stretch is cut into a fixed number of columns of
// time, and every pulse (a run of equal samples between two level changes,
// or up to the stretch's ends) is counted by its level, its length and the
// column it starts in.
//
//   length bin   b = floor(8 * log2(length)): eight bins an octave, found
//                by integer arithmetic alone (the same on every platform)
//   map          columns x length bins counts, both levels together
//   histogram    length bins per level (0 low, 1 high), and exact counts of
//                lengths below exact_lengths per level
//   overview     pulses starting in each column, and the samples of each
//                column that lie in pauses (pulses of at least
//                pause_length samples)
//
// Memory: columns * length_bins counters of 8 bytes (about 2 MiB for 800
// columns), independent of the signal's length.
#ifndef REELVIEW_PULSES_H_
#define REELVIEW_PULSES_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tapeimage/bit_order.h"

namespace reelview {

// Length bins an octave.
inline constexpr int bins_per_octave = 8;
// Length bins: lengths up to 2^40 samples.
inline constexpr int length_bins = 40 * bins_per_octave;
// Pulses shorter than this are counted per column first, then added up
// when the column ends.
inline constexpr std::uint64_t short_lengths = 64;
// Lengths counted exactly, per level: 1 .. exact_lengths - 1.
inline constexpr std::uint64_t exact_lengths = 4096;

// floor(8 * log2(length)) for length >= 1, capped at length_bins - 1.
int length_bin(std::uint64_t length);

// log2(x) in 1/65536 units, rounded down, for x >= 1 (integers only).
std::int64_t log2_fixed(std::uint64_t x);

// Counts the pulses of a signal of `samples` samples fed in order.
class pulse_stats {
 public:
  // `columns` >= 1; `pause_length` >= 1 samples.
  pulse_stats(std::uint64_t samples, int columns, std::uint64_t pause_length);

  // The next whole bytes of the signal, eight samples each in `order`.
  void bytes(std::span<const unsigned char> bytes, tapeimage::bit_order order);
  // The next `count` samples of `byte` from sample `first` on (time order).
  void bits(unsigned char byte, unsigned first, unsigned count, tapeimage::bit_order order);
  // The next `count` samples, all of `level` (0 or 1).
  void run(unsigned level, std::uint64_t count);
  // Ends the signal: counts the last pulse and adds everything up; the
  // figures below hold from then on.
  void finish();

  int columns() const { return columns_; }
  std::uint64_t samples() const { return samples_; }
  std::uint64_t pause_length() const { return pause_length_; }
  // The first sample of column `c`: ceil(c * samples / columns), so that
  // sample s lies in column floor(s * columns / samples) (c = columns()
  // gives the end).
  std::uint64_t column_start(int c) const;
  // Pulses of length bin `bin` starting in column `c`.
  std::uint64_t cell(int c, int bin) const {
    return cells_[static_cast<std::size_t>(c) * length_bins + static_cast<std::size_t>(bin)];
  }
  // Pulses starting in column `c`.
  std::uint64_t pulses(int c) const { return pulses_[static_cast<std::size_t>(c)]; }
  // Samples of column `c` within pauses.
  std::uint64_t paused(int c) const { return paused_[static_cast<std::size_t>(c)]; }
  // Pulses of `level` in length bin `bin`.
  std::uint64_t level_bin(unsigned level, int bin) const {
    return level_bins_[level][static_cast<std::size_t>(bin)];
  }
  // Pulses of `level` of exactly `length` samples (length < exact_lengths).
  std::uint64_t exact(unsigned level, std::uint64_t length) const { return exact_[level][length]; }
  // All pulses counted.
  std::uint64_t total_pulses() const { return total_; }
  // The octaves of the shortest and the longest pulse (floor of log2 of the
  // length; 0 when there was none).
  int shortest_octave() const { return shortest_octave_; }
  int longest_octave() const { return longest_octave_; }

 private:
  // Counts a pulse of `level` and `length` samples that started at sample
  // `start`, in column `column`.
  void emit(unsigned level, std::uint64_t length, std::uint64_t start, int column);
  // Adds the pulses inside the bytes counted in this column.
  void flush_bytes();
  // Moves on to the column that holds sample `pos_`.
  void advance();

  std::uint64_t samples_;
  int columns_;
  std::uint64_t pause_length_;
  std::vector<std::uint64_t> cells_;
  std::vector<std::uint64_t> pulses_;
  std::vector<std::uint64_t> paused_;
  std::array<std::vector<std::uint64_t>, 2> level_bins_;
  std::array<std::vector<std::uint64_t>, 2> exact_;
  std::array<std::vector<std::uint64_t>, 2> long_bins_;  // of lengths from exact_lengths on
  std::array<std::uint64_t, 256> byte_counts_{};         // bytes (MSB first) of this column
  // Pulses of this column shorter than short_lengths, by level and length.
  std::array<std::array<std::uint64_t, 64>, 2> short_{};
  std::uint64_t total_ = 0;
  int shortest_octave_ = 0;
  int longest_octave_ = 0;

  int column_ = 0;            // the column of pos_
  std::uint64_t next_ = 0;    // the first sample of the next column
  std::uint64_t pos_ = 0;     // samples fed so far
  unsigned level_ = 0;        // the level of the open pulse
  std::uint64_t length_ = 0;  // its samples so far (0: none yet)
  std::uint64_t start_ = 0;   // its first sample
  int start_column_ = 0;      // the column of its first sample
};

}  // namespace reelview

#endif  // REELVIEW_PULSES_H_
