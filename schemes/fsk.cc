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
    const double leader = b.kind == block_kind::header ? timing.header_leader : timing.data_leader;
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

constexpr double leader_mean = 1.25;  // the leader's mean's tolerance
constexpr double window_start = 0.2;  // a bit's counted part, in bits
constexpr double window_end = 0.8;
constexpr double start_window = 0.5;  // bits over which a start bit is sought
constexpr double idle_bits = 8;       // bits without a start bit that end a block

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

class fsk_loader final : public loader {
 public:
  fsk_loader(const fsk_timing& timing, block_sink sink)
      : timing_(timing),
        sink_(std::move(sink)),
        frame_(timing.crc),
        leader_(0.5 / timing.leader_hz),
        short_half_(0.5 / std::max(timing.zero_hz, timing.one_hz)),
        long_half_(0.5 / std::min(timing.zero_hz, timing.one_hz)),
        silence_(3 * long_half_ * leader_mean) {}
  void feed(const pulse& p) override;
  void feed_batch(const pulse_batch& batch) override;
  // Silence, at any speed a leader gives (at least 1 / 1.6), is longer
  // than a leader's half-cycle.
  double wake_floor() const override { return leader_.floor(); }
  void finish() override { end(outcome::cut_off); }

 private:
  enum class stage { hunting, reading, waiting };
  void hunt(double d, double t0);
  bool start_found(double t1);
  void begin_byte(double start);
  void evaluate(double t1);
  void on_bit(bool bit, double at);
  void end(outcome result);
  void forget_leader() {
    leader_.reset();
    established_ = false;
  }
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
  leader_finder leader_;
  double short_half_;  // the nominal half-cycles of the two tones
  double long_half_;
  double silence_;            // a half-cycle longer than this (at speed 1) is silence
  bool established_ = false;  // a leader was found, at most a bit ago
  double leader_start_ = 0;
  double leader_end_ = 0;
  lengths pilot_;
  double speed_ = 1;  // the tape's time over the nominal, from the leader
  double byte_start_ = 0;
  int bit_ = 0;           // the bit under way: 0 start, 1-8 data, then stop
  bool at_start_ = true;  // the next point is the start of a bit's window
  double phase_start_ = 0;
  unsigned value_ = 0;
  bool framing_ = false;  // a stop bit of this block read 0
  double wait_since_ = 0;
};

void fsk_loader::feed(const pulse& p) {
  const double d = p.seconds;
  const double t0 = now_;
  const double t1 = now_ + d;
  now_ = t1;
  if (d > silence_ * speed_) {
    if (stage_ != stage::hunting) end(outcome::cut_off);
    stage_ = stage::hunting;
    forget_leader();
    crossings_.clear();
    crossings_.add(t1);
    return;
  }
  if (stage_ == stage::hunting) {
    // Most pulses of a foreign scheme start no leader: nothing to keep.
    if (!established_ && leader_.idle() && !leader_.starts(d)) return;
    crossings_.add(t1);
    hunt(d, t0);
    return;
  }
  crossings_.add(t1);
  const double short_half = short_half_ * speed_;
  const double long_half = long_half_ * speed_;
  if (near(d, short_half, 1.6) || near(d, long_half, 1.6)) {
    (d * d < short_half * long_half ? block_.block.shorter : block_.block.longer).add(d);
  }
  if (stage_ == stage::waiting) {
    if (start_found(t1)) return;
    if (t1 - wait_since_ > idle_bits * bit_time()) {
      end(outcome::cut_off);
      stage_ = stage::hunting;
      forget_leader();
    }
    return;
  }
  evaluate(t1);
}

void fsk_loader::feed_batch(const pulse_batch& batch) {
  // Hunting with no run under way: a pulse that is no silence and starts
  // no leader only moves the time on.
  run_ends::leader* ends = batch.run_ends == nullptr
                               ? nullptr
                               : batch.run_ends->of(leader_.half(), silence_, batch.pulses.size());
  feed_hunting(
      batch, wake_floor(), &now_,
      [this] { return stage_ == stage::hunting && !established_ && leader_.idle(); },
      [this](double d) { return d > silence_ * speed_ || leader_.starts(d); },
      [this, &batch, ends](std::size_t i) {
        // A leader run that ends before it is found leaves nothing behind
        // but the speed of 1 its first pulse sets (hunt()).
        const double d = batch.pulses[i].seconds;
        if (d > silence_ * speed_) return i;
        const std::size_t next = ends != nullptr ? ends->end(leader_, batch.pulses, i)
                                                 : leader_.run_end(batch.pulses, i, silence_);
        if (next != i) speed_ = 1;
        return next;
      },
      [this](const pulse& p) { feed(p); });
}

void fsk_loader::hunt(double d, double t0) {
  if (leader_.found()) {
    established_ = true;
    speed_ = leader_.speed();
    pilot_ = leader_.measured();
    leader_start_ = leader_.start();
    leader_end_ = t0;
  }
  if (established_ && t0 - leader_end_ <= bit_time()) {
    if (start_found(now_)) return;
  } else {
    established_ = false;
    speed_ = 1;
  }
  leader_.take(d, t0);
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
    block_.begin(timing_.name, leader_start_, pilot_);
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
    const bool bit =
        std::abs(n - count(timing_.one_hz, span)) < std::abs(n - count(timing_.zero_hz, span));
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
      forget_leader();
    }
    return;
  }
  if (bit_ >= 1 && bit_ <= 8 && bit) value_ |= 1U << (bit_ - 1);
  if (bit_ > 8 && !bit) framing_ = true;
  if (++bit_ < 9 + timing_.stop_bits) return;
  if (frame_.take(static_cast<unsigned char>(value_))) {
    end(framing_ ? outcome::framing : frame_.check_ok() ? outcome::ok : outcome::checksum);
    stage_ = stage::hunting;
    forget_leader();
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
