/*
 * Builds and reads the common frame around a block's payload, and turns bits and tones into
 * pulses. A renderer takes common_frame(), optionally flipped(), and writes its bits through
 * pulse_out, or tone_out over a pulse_out, which joins equal levels and holds one pulse back. A
 * loader feeds decoded bytes to frame_reader::take() until it returns true, then
 * block_under_way::end() moves the payload out and resets the reader. leader_finder follows a
 * leader's half-cycles, and run_end() replays that same test ahead so run_ends can cache where
 * idle runs stop.
 */
#include "schemes/frame.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace schemes::detail {

// Only a header with a name is changed; the payload is zero-filled up to offset + name_length
// first, and a name longer than name_length is cut.
std::vector<unsigned char> named_payload(const block& b, std::size_t offset) {
  std::vector<unsigned char> bytes = b.bytes;
  if (b.kind != block_kind::header || b.name.empty()) return bytes;
  if (bytes.size() < offset + name_length) bytes.resize(offset + name_length, 0);
  for (std::size_t i = 0; i < name_length; ++i) {
    bytes[offset + i] = i < b.name.size() ? static_cast<unsigned char>(b.name[i]) : ' ';
  }
  return bytes;
}

std::string name_at(std::span<const unsigned char> bytes, std::size_t offset) {
  if (bytes.size() < offset + name_length) return {};
  std::string name;
  for (std::size_t i = 0; i < name_length; ++i) {
    const unsigned char c = bytes[offset + i];
    // Only trailing spaces are dropped afterwards, so a trailing '?' stays.
    name += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

namespace {

// The CRC-16 `crc` with `byte` folded in.
std::uint16_t crc16_step(std::uint16_t crc, unsigned char byte) {
  // The byte goes into the top 8 bits, and each of the 8 shifts folds the polynomial in when bit
  // 15 was set; masking keeps the sum at 16 bits.
  unsigned sum = crc ^ (static_cast<unsigned>(byte) << 8);
  for (int bit = 0; bit < 8; ++bit) {
    sum = (sum & 0x8000U) != 0 ? ((sum << 1) ^ 0x1021U) : (sum << 1);
    sum &= 0xffffU;
  }
  return static_cast<std::uint16_t>(sum);
}

}  // namespace

std::uint16_t crc16(std::span<const unsigned char> bytes) {
  std::uint16_t crc = 0;
  for (const unsigned char byte : bytes) crc = crc16_step(crc, byte);
  return crc;
}

std::vector<unsigned char> common_frame(const block& b, bool crc) {
  const std::vector<unsigned char> payload = named_payload(b, 0);
  // A payload over 0xffff bytes is cut to what the 16-bit length can say.
  const std::size_t length = std::min<std::size_t>(payload.size(), 0xffff);
  std::vector<unsigned char> bytes;
  bytes.reserve(length + 5);
  bytes.push_back(b.kind == block_kind::header ? 0x00 : 0xff);
  bytes.push_back(static_cast<unsigned char>(length & 0xffU));
  bytes.push_back(static_cast<unsigned char>((length >> 8) & 0xffU));
  bytes.insert(bytes.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(length));
  if (crc) {
    // The CRC covers the flag and length bytes as well, and is written high byte first, which is
    // the order frame_reader::take() shifts it back in.
    const unsigned sum = crc16(bytes);
    bytes.push_back(static_cast<unsigned char>((sum >> 8) & 0xffU));
    bytes.push_back(static_cast<unsigned char>(sum & 0xffU));
  } else {
    // The XOR check starts from 0xff; an empty data block ff 00 00 thus gets the check 0xff ^ 0xff
    // ^ 0 ^ 0 = 0x00.
    unsigned x = 0xff;
    for (const unsigned char byte : bytes) x ^= byte;
    bytes.push_back(static_cast<unsigned char>(x));
  }
  return bytes;
}

std::vector<unsigned char> flipped(std::vector<unsigned char> bytes, const render_options& options,
                                   std::size_t index) {
  if (index == options.flip_block && options.flip_bit / 8 < bytes.size()) {
    // Bit 0 is a byte's least significant one; a flip_bit past the end changes nothing.
    bytes[options.flip_bit / 8] ^= static_cast<unsigned char>(1U << (options.flip_bit % 8));
  }
  return bytes;
}

void frame_reader::reset() {
  got_ = 0;
  flag_ = 0xff;
  length_ = 0;
  xor_ = 0xff;
  crc_sum_ = 0;
  check_ = 0;
  payload_.clear();
}

bool frame_reader::take(unsigned char byte) {
  const std::size_t at = got_++;
  // Worked out before this byte is stored, so length_ is whole by position 3, the first payload
  // byte; earlier positions still fall below body.
  const std::size_t body = 3 + length_;  // the bytes the check covers
  if (at < body) {
    if (at == 0) flag_ = byte;
    if (at == 1) length_ = byte;
    if (at == 2) length_ |= static_cast<std::size_t>(byte) << 8;
    if (at >= 3) payload_.push_back(byte);
    xor_ ^= byte;
    crc_sum_ = crc16_step(crc_sum_, byte);
    return false;
  }
  check_ = (check_ << 8) | byte;
  // True only on the last check byte; bytes after it keep shifting check_ and return false.
  return got_ == body + (crc_ ? 2 : 1);
}

bool frame_reader::check_ok() const { return crc_ ? check_ == crc_sum_ : check_ == xor_; }

void pulse_out::edge(double seconds) {
  if (held_.seconds > 0) {
    // With nothing held, including right after flush(), the next edge starts high.
    hold(seconds, !held_.high);
  } else {
    hold(seconds, true);
  }
}

void pulse_out::hold(double seconds, bool high) {
  if (seconds <= 0) return;
  if (held_.seconds > 0 && held_.high == high) {
    held_.seconds += seconds;
    return;
  }
  if (held_.seconds > 0) sink_(held_);
  held_ = pulse{seconds, high};
}

void pulse_out::flush() {
  if (held_.seconds > 0) sink_(held_);
  held_.seconds = 0;
}

void tone_out::tone(double hertz, double seconds) {
  const double rate = 2 * hertz;  // half-cycles a second
  double left = seconds;
  while (left > 1e-12) {
    const double need = (1 - phase_) / rate;
    // The 1e-12 slack keeps a rounding leftover from making an extra crossing. At 1200 Hz a
    // crossing comes each 1/2400 s, so 1 ms from phase 0 gives two edges and leaves phase 0.4.
    if (need > left + 1e-12) {
      phase_ += left * rate;
      since_ += left;
      return;
    }
    out_->edge(since_ + need);
    since_ = 0;
    phase_ = 0;
    left -= need;
  }
}

void tone_out::stop() {
  if (since_ > 0) out_->edge(since_);
  since_ = 0;
  phase_ = 0;
}

void block_under_way::begin(std::string_view name, double start, const lengths& pilot) {
  block = loaded_block{};
  block.scheme = name;
  block.start = start;
  block.pilot = pilot;
  active = true;
}

void block_under_way::end(const block_sink& sink, frame_reader* frame, outcome result,
                          std::size_t name_offset) {
  if (!active) return;
  active = false;
  if (frame != nullptr) {
    block.kind = frame->kind();
    block.bytes = std::move(frame->payload());
    frame->reset();
  }
  // The name is read only after the payload was taken from the frame.
  if (block.kind == block_kind::header) block.name = name_at(block.bytes, name_offset);
  block.result = result;
  sink(std::move(block));
}

void leader_finder::take_more(double d, double t0) {
  // Forgetting the run here also drops this half-cycle, so it does not start a new one.
  if (d > 2.5 * half_) {
    reset();
    return;
  }
  if (count_ == 0) {
    start_ = t0;
    lengths_ = lengths{};
  }
  const auto slot = static_cast<std::size_t>(count_) % last_.size();
  sum_ += d - (count_ >= static_cast<int>(last_.size()) ? last_[slot] : 0.0);
  last_[slot] = d;
  ++count_;
  // The mean of the last 8 (or all, while fewer) within its bounds.
  const double n = count_ < 8 ? count_ : 8.0;
  // The last 8 values are kept in a ring, and the oldest is taken off the sum once count_ reaches
  // 8.
  if (sum_ < low_ * n || sum_ > high_ * n) {
    reset();
    return;
  }
  if (d >= each_low_ && d <= each_high_) lengths_.add(d);
}

std::size_t leader_finder::run_end(std::span<const pulse> pulses, std::size_t i,
                                   double silence) const {
  // The run as take_more() would follow it, on sums made the same way.
  std::array<double, 8> last{};
  double sum = 0;
  int count = 0;
  for (std::size_t j = i; j < pulses.size(); ++j) {
    const double d = pulses[j].seconds;
    if (j > i && d > silence) return j;
    // Here the run has reached 128 half-cycles and is a leader, so every pulse must be fed.
    if (count >= 128) return i;
    if (d > 2.5 * half_) return j + 1;
    const auto slot = static_cast<std::size_t>(count) % last.size();
    sum += d - (count >= static_cast<int>(last.size()) ? last[slot] : 0.0);
    last[slot] = d;
    ++count;
    const double n = count < 8 ? count : 8.0;
    if (sum < low_ * n || sum > high_ * n) return j + 1;
  }
  return i;
}

run_ends::leader* run_ends::of(double half, double silence, std::size_t size) {
  for (const auto& l : leaders_) {
    // A leader is shared only when half and silence compare exactly equal and its arrays cover the
    // batch.
    if (l->half_ == half && l->silence_ == silence && l->ends_.size() >= size) return l.get();
  }
  auto l = std::make_unique<leader>();
  l->half_ = half;
  l->silence_ = silence;
  l->batch_ = &batch_;
  l->known_.assign(size, 0);
  l->ends_.assign(size, 0);
  leaders_.push_back(std::move(l));
  return leaders_.back().get();
}

void leader_finder::reset() {
  count_ = 0;
  // Stale values in last_ are never read, since the sum takes one off only once count_ is 8 or
  // more.
  sum_ = 0;
}

}  // namespace schemes::detail
