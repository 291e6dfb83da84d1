/*
 * Counts the samples of a stream that fall between first_ and end_. Each chunk from take or
 * take_partial first goes whole to also_. feed then advances the running position pos_ and hands
 * only the overlapping part, split on byte boundaries, to the pulse statistics, and to the trace
 * when zoomed.
 */
#include "reelview/stretch_sink.h"

#include <algorithm>

namespace reelview {

bool stretch_sink::take(std::span<const unsigned char> bytes) {
  if (also_ != nullptr) also_->take(bytes);
  // Every byte holds eight samples; a partial byte holds only `bits`.
  feed(bytes, std::uint64_t{bytes.size()} * 8);
  return true;
}

bool stretch_sink::take_partial(unsigned char byte, unsigned bits) {
  if (also_ != nullptr) also_->take_partial(byte, bits);
  feed({&byte, 1}, bits);
  return true;
}

void stretch_sink::feed(std::span<const unsigned char> bytes, std::uint64_t n) {
  const std::uint64_t pos = pos_;
  pos_ += n;
  if (pos + n <= first_ || pos >= end_) return;
  // a and b are sample offsets into this chunk: with first_ 10, pos 8 and n 16, a is 2, so the
  // first byte is entered at bit 2.
  std::uint64_t a = std::max(first_, pos) - pos;
  const std::uint64_t b = std::min(end_, pos + n) - pos;
  if (zoom_ != nullptr) trace_samples(bytes, a, b);
  // A partial first byte, the whole bytes, a partial last byte.
  if (a % 8 != 0) {
    const auto count = static_cast<unsigned>(std::min<std::uint64_t>(8 - a % 8, b - a));
    stats_->bits(bytes[a / 8], static_cast<unsigned>(a % 8), count, order_);
    a += count;
  }
  if (a < b && b - a >= 8) {
    const std::uint64_t whole_bytes = (b - a) / 8;
    stats_->bytes(bytes.subspan(a / 8, whole_bytes), order_);
    a += whole_bytes * 8;
  }
  if (a < b) stats_->bits(bytes[a / 8], 0, static_cast<unsigned>(b - a), order_);
}

void stretch_sink::trace_samples(std::span<const unsigned char> bytes, std::uint64_t a,
                                 std::uint64_t b) {
  while (a < b) {
    const unsigned char byte = bytes[a / 8];
    // Aligned bytes that are all 0 or all 1 go to the trace as one run of eight instead of eight
    // single samples.
    if (a % 8 == 0 && b - a >= 8 && (byte == 0 || byte == 0xff)) {
      zoom_->run(byte != 0 ? 1 : 0, 8);
      a += 8;
      continue;
    }
    zoom_->run(tapeimage::sample_of(byte, static_cast<unsigned>(a % 8), order_), 1);
    ++a;
  }
}

}  // namespace reelview
