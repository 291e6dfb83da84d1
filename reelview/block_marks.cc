#include "reelview/block_marks.h"

#include <algorithm>
#include <array>
#include <bit>

namespace reelview {

namespace {

// Pulses handed to the loaders at a time: a block's end is known to within
// these.
constexpr std::size_t kBatch = 256;

// `byte` with its bits in the other order.
unsigned reversed(unsigned char byte) {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      unsigned r = 0;
      for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1U) << (7 - i);
      t[b] = static_cast<unsigned char>(r);
    }
    return t;
  }();
  return table[byte];
}

// The seconds the pulses of `l` last together.
double seconds_of(const schemes::lengths& l) { return static_cast<double>(l.count) * l.mean(); }

}  // namespace

block_finder::block_finder(double rate) : rate_(rate) {}

std::vector<std::unique_ptr<schemes::loader>> block_finder::loaders() {
  std::vector<std::unique_ptr<schemes::loader>> all;
  for (const schemes::scheme& s : schemes::all()) {
    all.push_back(s.make_loader([this](schemes::loaded_block&& b) {
      // Its end: after the pulses the loader measured (leader and bits),
      // and no later than the pulses handed on.
      const double measured =
          b.start + seconds_of(b.pilot) + seconds_of(b.shorter) + seconds_of(b.longer);
      const double given = static_cast<double>(sent_) / rate_;
      found_.push_back({b.start, std::max(b.start, std::min(measured, given)),
                        std::string(b.scheme), std::string(schemes::kind_name(b.kind)), b.name,
                        std::string(schemes::outcome_name(b.result)), b.bytes.size()});
    }));
  }
  return all;
}

void block_finder::set_order(tapeimage::bit_order order) {
  lsb_ = order == tapeimage::bit_order::lsb_first;
}

bool block_finder::take(std::span<const unsigned char> bytes) {
  for (const unsigned char byte : bytes) {
    if (run_ > 0 && byte == (level_ ? 0xff : 0x00)) {
      run_ += 8;  // the whole byte goes on the run
    } else {
      take_bits(byte, 8);
    }
  }
  return true;
}

bool block_finder::take_partial(unsigned char byte, unsigned bits) {
  take_bits(byte, bits);
  return true;
}

std::vector<block_mark> block_finder::finish() {
  if (run_ > 0) send();
  flush();
  feeder_.finish();
  std::vector<block_mark> shown;
  for (const block_mark& b : found_) {
    if (std::any_of(found_.begin(), found_.end(),
                    [&](const block_mark& o) { return o.scheme == b.scheme && o.ok(); })) {
      shown.push_back(b);
    }
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const block_mark& a, const block_mark& b) { return a.start < b.start; });
  return shown;
}

void block_finder::take_bits(unsigned char byte, unsigned bits) {
  unsigned v = lsb_ ? reversed(byte) : byte;  // the samples from bit 7 down
  for (unsigned left = bits; left > 0;) {
    const bool bit = (v & 0x80U) != 0;
    const auto first = static_cast<unsigned char>(bit ? ~v : v);
    const unsigned n = std::min<unsigned>(static_cast<unsigned>(std::countl_zero(first)), left);
    if (run_ > 0 && bit != level_) send();
    level_ = bit;
    run_ += n;
    v = (v << n) & 0xffU;
    left -= n;
  }
}

void block_finder::send() {
  feeder_.add({static_cast<double>(run_) / rate_, level_});
  batch_samples_ += run_;
  run_ = 0;
  if (feeder_.held() == kBatch) flush();
}

void block_finder::flush() {
  sent_ += batch_samples_;  // a block given during this batch ends by its end
  batch_samples_ = 0;
  feeder_.flush();
}

}  // namespace reelview
