#include "tapeimage/bit_order.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tapeimage {

namespace {

// The order is decided again after each this many bytes of signal.
constexpr std::size_t kCheckEvery = 16 * 1024;

// True for a byte of silence: all samples low or all high.
constexpr bool is_silent(unsigned char byte) { return byte == 0x00 || byte == 0xff; }

}  // namespace

std::array<std::uint8_t, 8> unpack_samples(unsigned char byte, bit_order order) {
  std::array<std::uint8_t, 8> samples{};
  for (unsigned i = 0; i < 8; ++i)
    samples[i] = static_cast<std::uint8_t>(sample_of(byte, i, order));
  return samples;
}

unsigned char pack_samples(std::span<const std::uint8_t, 8> samples, bit_order order) {
  unsigned byte = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (samples[i] == 0) continue;
    byte |= 1u << (order == bit_order::msb_first ? 7 - i : i);
  }
  return static_cast<unsigned char>(byte);
}

const char* bit_order_name(bit_order order) {
  return order == bit_order::msb_first ? "msb" : "lsb";
}

std::size_t bit_order_detector::look(std::span<const unsigned char> bytes) {
  std::size_t taken = 0;
  if (!started_) {
    while (taken < bytes.size() && is_silent(bytes[taken])) ++taken;
    if (taken == bytes.size()) return taken;
    started_ = true;
    last_ = bytes[taken];
    within_ +=
        static_cast<unsigned>(std::popcount(static_cast<unsigned>((last_ ^ (last_ >> 1)) & 0x7fu)));
    ++looked_;
    ++taken;
  }
  while (taken < bytes.size() && !done_) {
    // Up to the next decision, and never past the look limit.
    const std::size_t next_check = checked_at_ + kCheckEvery;
    const std::size_t n = std::min(bytes.size() - taken, next_check - looked_);
    count(bytes.subspan(taken, n));
    taken += n;
    if (looked_ == next_check) {
      checked_at_ = looked_;
      if (finding().found || looked_ >= look_limit) done_ = true;
    }
  }
  return taken;
}

void bit_order_detector::count(std::span<const unsigned char> bytes) {
  unsigned char last = last_;
  std::uint64_t within = 0;
  std::uint64_t msb = 0;
  std::uint64_t lsb = 0;
  std::uint64_t both = 0;
  for (const unsigned char byte : bytes) {
    // The seven neighbouring pairs inside the byte, the same in either order.
    within +=
        static_cast<unsigned>(std::popcount(static_cast<unsigned>((byte ^ (byte >> 1)) & 0x7fu)));
    // MSB first: the last sample before the boundary is bit 0, the first
    // after it bit 7. LSB first: bit 7, then bit 0.
    const unsigned m = (last ^ (byte >> 7)) & 1u;
    const unsigned l = ((last >> 7) ^ byte) & 1u;
    msb += m & ~l;
    lsb += l & ~m;
    both += m & l;
    last = byte;
  }
  last_ = last;
  looked_ += bytes.size();
  within_ += within;
  boundaries_ += bytes.size();
  msb_only_ += msb;
  lsb_only_ += lsb;
  both_ += both;
}

bit_order_finding bit_order_detector::finding() const {
  bit_order_finding f;
  const std::uint64_t differ = msb_only_ + lsb_only_;
  if (differ == 0 || boundaries_ == 0) return f;
  // McNemar's test on the boundaries where the two readings disagree.
  const double diff = static_cast<double>(msb_only_) - static_cast<double>(lsb_only_);
  f.z = std::fabs(diff) / std::sqrt(static_cast<double>(differ));
  if (f.z < z_needed) return f;
  const double within_rate = static_cast<double>(within_) / (7.0 * static_cast<double>(looked_));
  const double n = static_cast<double>(boundaries_);
  const double msb_rate = static_cast<double>(msb_only_ + both_) / n;
  const double lsb_rate = static_cast<double>(lsb_only_ + both_) / n;
  const double msb_off = std::fabs(msb_rate - within_rate);
  const double lsb_off = std::fabs(lsb_rate - within_rate);
  if (msb_off == lsb_off) return f;
  f.found = true;
  f.order = msb_off < lsb_off ? bit_order::msb_first : bit_order::lsb_first;
  return f;
}

bit_order_finding find_bit_order(std::span<const unsigned char> stream) {
  bit_order_detector detector;
  detector.look(stream);
  return detector.finding();
}

}  // namespace tapeimage
