#include "schemes/fsk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "schemes/frame.h"

namespace schemes::detail {

void render_fsk(const fsk_timing& timing, std::span<const block> blocks,
                const render_options& options, const pulse_sink& sink) {
  pulse_out out(sink);
  tone_out tone(&out);
  const double bit = 1 / timing.baud;
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& b = blocks[index];
    const double leader =
        b.kind == block_kind::header ? timing.header_leader : timing.data_leader;
    tone.tone(timing.leader_hz, leader * options.leader);
    for (const unsigned char byte : flipped(common_frame(b, timing.crc), options, index)) {
      tone.tone(timing.zero_hz, bit);
      for (int i = 0; i < 8; ++i) {
        tone.tone(((byte >> i) & 1U) != 0 ? timing.one_hz : timing.zero_hz, bit);
      }
      for (int i = 0; i < timing.stop_bits; ++i) tone.tone(timing.one_hz, bit);
    }
    tone.stop();
    out.edge(options.pause);
  }
}

namespace {

constexpr int leader_needed = 128;      // half-cycles that make a leader
constexpr double leader_each = 1.6;     // a leader half-cycle's tolerance
constexpr double leader_mean = 1.25;    // the leader's mean's tolerance
constexpr double window_start = 0.15;   // a bit's counted part, in bits
constexpr double window_end = 0.85;
constexpr double start_window = 0.5;    // bits over which a start bit is sought
constexpr double idle_bits = 8;         // bits without a start bit that end a block

// The times of the latest crossings, for the phase at any time among them.
class crossings {
 public:
  void clear() { count_ = 0; }
  void add(double time) {
    times_[count_ % times_.size()] = time;
    ++count_;
  }
  // Whether the phase at `time` can be told (a crossing at or before it and
  // one after it are held).
  bool covers(double time) const {
    return count_ >= 2 && time >= oldest() && time <= times_[(count_ - 1) % times_.size()];
  }
  // The half-cycles since the first crossing at `time`.
  double phase(double time) const {
    std::uint64_t k = count_ - 1;
    const std::uint64_t first = count_ - held();
    while (k > first && times_[k % times_.size()] > time) --k;
    if (k + 1 >= count_) return static_cast<double>(k);
    const double t0 = times_[k % times_.size()];
    const double t1 = times_[(k + 1) % times_.size()];
    return static_cast<double>(k) + std::clamp((time - t0) / (t1 - t0), 0.0, 1.0);
  }

 private:
  std::uint64_t held() const { return std::min<std::uint64_t>(count_, times_.size()); }
  double oldest() const { return times_[(count_ - held()) % times_.size()]; }
  std::array<double, 64> times_{};
  std::uint64_t count_ = 0;
};

class fsk_loader : public loader {
 public:
  fsk_loader(const fsk_timing& timing, block_sink sink)
      : timing_(timing), sink_(std::move(sink)), frame_(timing.crc) {}
  void feed(const pulse& p) override;
  void finish() override { end(outcome::cut_off); }

 private:
  enum class stage { hunting, reading, waiting };
  void hunt(double d, double t0);
  bool start_found(double t1);
  void begin_byte(double start);
  void evaluate(double t1);
  void on_bit(bool bit, double at);
  void end(outcome result);
  double bit_time() const { return speed_ / timing_.baud; }
  // Half-cycles of `hz` in `bits` bits (the same at any speed).
  double count(double hz, double bits) const { return 2 * hz * bits / timing_.baud; }

  fsk_timing timing_;
  block_sink sink_;
  frame_reader frame_;
  block_under_way block_;
  crossings crossings_;
  stage stage_ = stage::hunting;
  double now_ = 0;
  int leader_count_ = 0;
  double leader_start_ = 0;
  lengths leader_;
  double speed_ = 1;       // the tape's time over the nominal, from the leader
  double byte_start_ = 0;
  int bit_ = 0;            // the bit under way: 0 start, 1-8 data, then stop
  bool at_start_ = true;   // the next point is the start of a bit's window
  double phase_start_ = 0;
  unsigned value_ = 0;
  bool framing_ = false;   // a stop bit of this block read 0
  double wait_since_ = 0;
};

void fsk_loader::feed(const pulse& p) {
  const double d = p.seconds;
  const double t0 = now_;
  const double t1 = now_ + d;
  now_ = t1;
  const double slow_half = 0.5 / std::min(timing_.zero_hz, timing_.one_hz);
  if (d > 3 * slow_half * speed_ * leader_mean) {  // silence
    if (stage_ != stage::hunting) end(outcome::cut_off);
    stage_ = stage::hunting;
    leader_count_ = 0;
    crossings_.clear();
    crossings_.add(t1);
    return;
  }
  crossings_.add(t1);
  if (stage_ == stage::hunting) {
    hunt(d, t0);
    return;
  }
  const double short_half = 0.5 / std::max(timing_.zero_hz, timing_.one_hz) * speed_;
  const double long_half = 0.5 / std::min(timing_.zero_hz, timing_.one_hz) * speed_;
  if (near(d, short_half, 1.2)) block_.block.shorter.add(d);
  if (near(d, long_half, 1.2)) block_.block.longer.add(d);
  if (stage_ == stage::waiting) {
    if (start_found(t1)) return;
    if (t1 - wait_since_ > idle_bits * bit_time()) {
      end(outcome::cut_off);
      stage_ = stage::hunting;
      leader_count_ = 0;
    }
    return;
  }
  evaluate(t1);
}

void fsk_loader::hunt(double d, double t0) {
  const double leader_half = 0.5 / timing_.leader_hz;
  if (leader_count_ >= leader_needed) {
    speed_ = leader_.mean / leader_half;
    if (start_found(now_)) return;
  }
  if (near(d, leader_half, leader_each)) {
    if (leader_count_ == 0) {
      leader_start_ = t0;
      leader_ = lengths{};
    }
    ++leader_count_;
    leader_.add(d);
    if (leader_count_ >= leader_needed && !near(leader_.mean, leader_half, leader_mean)) {
      leader_count_ = 0;
    }
  } else {
    leader_count_ = 0;
  }
  speed_ = 1;
}

bool fsk_loader::start_found(double t1) {
  const double w = start_window * bit_time();
  if (!crossings_.covers(t1 - w)) return false;
  const double n = crossings_.phase(t1) - crossings_.phase(t1 - w);
  const double c0 = count(timing_.zero_hz, start_window);
  const double c1 = count(timing_.one_hz, start_window);
  const double share = (n - c1) / (c0 - c1);  // of the window in the 0 tone
  if (share < 0.5) return false;
  if (stage_ == stage::hunting) {
    block_.begin(timing_.name, leader_start_, leader_);
    frame_.reset();
    framing_ = false;
  }
  begin_byte(t1 - std::min(share, 1.0) * w);
  evaluate(t1);
  return true;
}

void fsk_loader::begin_byte(double start) {
  stage_ = stage::reading;
  byte_start_ = start;
  bit_ = 0;
  at_start_ = true;
  value_ = 0;
}

void fsk_loader::evaluate(double t1) {
  while (stage_ == stage::reading) {
    const double point =
        byte_start_ + (bit_ + (at_start_ ? window_start : window_end)) * bit_time();
    if (point > t1) return;
    const double phase = crossings_.phase(point);
    if (at_start_) {
      phase_start_ = phase;
      at_start_ = false;
      continue;
    }
    const double n = phase - phase_start_;
    const double span = window_end - window_start;
    const bool bit = std::abs(n - count(timing_.one_hz, span)) <
                     std::abs(n - count(timing_.zero_hz, span));
    at_start_ = true;
    on_bit(bit, point);
  }
}

void fsk_loader::on_bit(bool bit, double at) {
  if (bit_ == 0 && bit) {  // no start bit after all
    if (frame_.started()) {
      stage_ = stage::waiting;
    } else {
      block_.active = false;
      stage_ = stage::hunting;
      leader_count_ = 0;
    }
    return;
  }
  if (bit_ >= 1 && bit_ <= 8 && bit) value_ |= 1U << (bit_ - 1);
  if (bit_ > 8 && !bit) framing_ = true;
  if (++bit_ < 9 + timing_.stop_bits) return;
  if (frame_.take(static_cast<unsigned char>(value_))) {
    end(framing_ ? outcome::framing : frame_.check_ok() ? outcome::ok : outcome::checksum);
    stage_ = stage::hunting;
    leader_count_ = 0;
    return;
  }
  stage_ = stage::waiting;
  wait_since_ = at;
}

void fsk_loader::end(outcome result) {
  if (block_.active) block_.end(sink_, &frame_, result, 0);
  frame_.reset();
  speed_ = 1;
}

}  // namespace

std::unique_ptr<loader> make_fsk_loader(const fsk_timing& timing, block_sink sink) {
  return std::make_unique<fsk_loader>(timing, std::move(sink));
}

}  // namespace schemes::detail
