#include "reelview/pulses.h"

#include <algorithm>
#include <bit>

#include "cli/wide.h"

namespace reelview {

namespace {

using wide = cli::wide_unsigned;

// ceil(2^(k/8) * 2^56) for k = 0..7: where the eighths of an octave begin,
// the smallest c with c^8 >= 2^(448 + k).
constexpr std::array<std::uint64_t, 8> kEighths = {
    72057594037927936u,  78579363495614382u,  85691403519881555u,  93447138161369714u,
    101904826760412362u, 111128001578143158u, 121185945036602070u, 132154210152761459u};

int compute_bin(std::uint64_t length) {
  const int octave = static_cast<int>(std::bit_width(length)) - 1;
  if (octave >= length_bins / bins_per_octave) return length_bins - 1;
  // The length with its top bit at bit 56, every bit kept (octave < 40):
  // it is at least ceil(2^(k/8) * 2^56) exactly when the length is at
  // least 2^(octave + k/8).
  const std::uint64_t top = length << (56 - octave);
  int k = 0;
  while (k < 7 && top >= kEighths[static_cast<std::size_t>(k + 1)]) ++k;
  return octave * bins_per_octave + k;
}

// What a byte (first sample in bit 7) holds: its first and last level, the
// lengths of its first and last runs, and the runs between them.
struct byte_info {
  std::uint8_t first = 0, last = 0;
  std::uint8_t lead = 0, trail = 0;  // 8: the byte is one run
  std::uint8_t inner = 0;            // runs between the first and the last
  std::array<std::uint8_t, 6> lengths{};
};

struct tables {
  std::array<byte_info, 256> bytes{};
  std::array<std::uint16_t, exact_lengths> bins{};
  std::array<unsigned char, 256> reversed{};
  tables() {
    for (unsigned v = 0; v < 256; ++v) {
      byte_info& b = bytes[v];
      std::array<std::uint8_t, 8> runs{};
      int n = 0;
      unsigned prev = 2;
      for (int i = 7; i >= 0; --i) {
        const unsigned bit = (v >> i) & 1u;
        if (bit != prev) ++n;
        ++runs[static_cast<std::size_t>(n - 1)];
        prev = bit;
      }
      b.first = static_cast<std::uint8_t>(v >> 7);
      b.last = static_cast<std::uint8_t>(v & 1u);
      b.lead = runs[0];
      b.trail = runs[static_cast<std::size_t>(n - 1)];
      b.inner = static_cast<std::uint8_t>(n > 2 ? n - 2 : 0);
      for (int i = 0; i < b.inner; ++i) {
        b.lengths[static_cast<std::size_t>(i)] = runs[static_cast<std::size_t>(i + 1)];
      }
      reversed[v] = tapeimage::reverse_bits(static_cast<unsigned char>(v));
    }
    for (std::uint64_t l = 1; l < exact_lengths; ++l) {
      bins[l] = static_cast<std::uint16_t>(compute_bin(l));
    }
  }
};

const tables& table() {
  static const tables t;
  return t;
}

}  // namespace

int length_bin(std::uint64_t length) {
  if (length == 0) return 0;
  if (length < exact_lengths) return table().bins[length];
  return compute_bin(length);
}

std::int64_t log2_fixed(std::uint64_t x) {
  if (x == 0) return 0;
  const int octave = static_cast<int>(std::bit_width(x)) - 1;
  // The mantissa in [1, 2) as 1.62 fixed point; each squaring gives one
  // more bit of the fraction.
  wide m = octave >= 62 ? wide{x} >> (octave - 62) : wide{x} << (62 - octave);
  std::int64_t fraction = 0;
  for (int bit = 15; bit >= 0; --bit) {
    m = (m * m) >> 62;
    if (m >= (wide{1} << 63)) {
      m >>= 1;
      fraction |= std::int64_t{1} << bit;
    }
  }
  return std::int64_t{octave} * 65536 + fraction;
}

pulse_stats::pulse_stats(std::uint64_t samples, int columns, std::uint64_t pause_length)
    : samples_(samples),
      columns_(std::max(columns, 1)),
      pause_length_(std::max<std::uint64_t>(pause_length, 1)),
      cells_(static_cast<std::size_t>(columns_) * length_bins),
      pulses_(static_cast<std::size_t>(columns_)),
      paused_(static_cast<std::size_t>(columns_)) {
  for (unsigned level = 0; level < 2; ++level) {
    level_bins_[level].assign(length_bins, 0);
    long_bins_[level].assign(length_bins, 0);
    exact_[level].assign(exact_lengths, 0);
  }
  next_ = column_start(1);
  table();
}

std::uint64_t pulse_stats::column_start(int c) const {
  const auto columns = static_cast<wide>(columns_);
  return static_cast<std::uint64_t>((wide{samples_} * static_cast<wide>(c) + columns - 1) /
                                    columns);
}

void pulse_stats::advance() {
  while (column_ < columns_ - 1 && pos_ >= next_) {
    flush_bytes();
    ++column_;
    next_ = column_start(column_ + 1);
  }
}

void pulse_stats::emit(unsigned level, std::uint64_t length, std::uint64_t start, int column) {
  if (length == 0) return;
  if (length < short_lengths && length < pause_length_ && column == column_) {
    ++short_[level][length];
    return;
  }
  const int bin = length_bin(length);
  if (length < exact_lengths) {
    ++exact_[level][length];
  } else {
    ++long_bins_[level][static_cast<std::size_t>(bin)];
  }
  ++cells_[static_cast<std::size_t>(column) * length_bins + static_cast<std::size_t>(bin)];
  ++pulses_[static_cast<std::size_t>(column)];
  if (length >= pause_length_) {
    // The pause's samples, column by column.
    std::uint64_t s = start;
    const std::uint64_t end = start + length;
    for (int c = column; c < columns_ && s < end; ++c) {
      const std::uint64_t column_end = c + 1 == columns_ ? end : column_start(c + 1);
      const std::uint64_t until = std::min(end, std::max(column_end, s));
      paused_[static_cast<std::size_t>(c)] += until - s;
      s = until;
    }
  }
}

void pulse_stats::flush_bytes() {
  const auto& t = table();
  const std::size_t row = static_cast<std::size_t>(column_) * length_bins;
  for (std::size_t v = 0; v < 256; ++v) {
    const std::uint64_t count = byte_counts_[v];
    if (count == 0) continue;
    byte_counts_[v] = 0;
    const byte_info& b = t.bytes[v];
    for (unsigned i = 0; i < b.inner; ++i) {
      short_[b.first ^ ((i + 1) & 1u)][b.lengths[i]] += count;
    }
  }
  for (unsigned level = 0; level < 2; ++level) {
    for (std::size_t length = 1; length < short_lengths; ++length) {
      const std::uint64_t count = short_[level][length];
      if (count == 0) continue;
      short_[level][length] = 0;
      exact_[level][length] += count;
      cells_[row + t.bins[length]] += count;
      pulses_[static_cast<std::size_t>(column_)] += count;
    }
    short_[level][0] = 0;
  }
}

void pulse_stats::bytes(std::span<const unsigned char> bytes, tapeimage::bit_order order) {
  const auto& t = table();
  const bool reverse = order == tapeimage::bit_order::lsb_first;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (pos_ >= next_) advance();
    // The bytes that lie wholly in this column; one across its end goes
    // sample by sample.
    std::size_t n = bytes.size() - i;
    if (column_ < columns_ - 1) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, (next_ - pos_) / 8));
    }
    // Pauses shorter than the pulses counted per column (a tape of a few
    // hundred hertz) go sample by sample too.
    if (n == 0 || pause_length_ < short_lengths) {
      for (unsigned k = 0; k < 8; ++k) run(tapeimage::sample_of(bytes[i], k, order), 1);
      ++i;
      continue;
    }
    // The pulse still open when a byte begins, and what the byte does to
    // it: a byte of its level lengthens it; else the byte's first run ends
    // it (same level) or follows it, and the byte's last run opens the next.
    unsigned level = level_;
    std::uint64_t length = length_;
    std::uint64_t start = start_;
    int start_column = start_column_;
    const int column = column_;
    std::uint64_t pos = pos_;
    auto& counts = short_;
    for (const std::size_t end = i + n; i < end; ++i, pos += 8) {
      const unsigned v = reverse ? t.reversed[bytes[i]] : bytes[i];
      const byte_info& b = t.bytes[v];
      const bool joined = b.first == level;
      if (b.lead == 8 && joined) {
        length += 8;
        continue;
      }
      const std::uint64_t ended = length + (joined ? b.lead : 0u);
      if (ended < short_lengths && start_column == column) [[likely]] {
        ++counts[level][ended];
      } else {
        emit(level, ended, start, start_column);
      }
      counts[b.first][b.lead] += (!joined && b.lead != 8) ? 1u : 0u;
      ++byte_counts_[v];
      level = b.last;
      length = b.trail;
      start = pos + 8 - b.trail;
      start_column = column;
    }
    level_ = level;
    length_ = length;
    start_ = start;
    start_column_ = start_column;
    pos_ = pos;
  }
}

void pulse_stats::run(unsigned level, std::uint64_t count) {
  if (count == 0) return;
  if (level == level_) {
    length_ += count;
  } else {
    emit(level_, length_, start_, start_column_);
    advance();
    level_ = level;
    length_ = count;
    start_ = pos_;
    start_column_ = column_;
  }
  pos_ += count;
}

void pulse_stats::bits(unsigned char byte, unsigned first, unsigned count,
                       tapeimage::bit_order order) {
  for (unsigned i = first; i < first + count && i < 8; ++i) {
    run(tapeimage::sample_of(byte, i, order), 1);
  }
}

void pulse_stats::finish() {
  emit(level_, length_, start_, start_column_);
  length_ = 0;
  flush_bytes();
  const auto& t = table();
  for (unsigned level = 0; level < 2; ++level) {
    level_bins_[level] = long_bins_[level];
    for (std::size_t length = 1; length < exact_lengths; ++length) {
      level_bins_[level][t.bins[length]] += exact_[level][length];
    }
  }
  total_ = 0;
  for (const std::uint64_t n : pulses_) total_ += n;
  int lowest = -1;
  int highest = -1;
  for (int b = 0; b < length_bins; ++b) {
    if (level_bins_[0][static_cast<std::size_t>(b)] + level_bins_[1][static_cast<std::size_t>(b)] ==
        0) {
      continue;
    }
    if (lowest < 0) lowest = b;
    highest = b;
  }
  shortest_octave_ = lowest < 0 ? 0 : lowest / bins_per_octave;
  longest_octave_ = highest < 0 ? 0 : highest / bins_per_octave;
}

}  // namespace reelview
