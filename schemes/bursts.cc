// The burst scheme: a bit is 4 (0) or 9 (1) pulses of 150 us high and 150
// us low, then 1300 us of silence, most significant bit first; a block, in
// the common frame (frame.h), starts after 5 s of silence.
//
// The loader counts the short pulses of each burst (either polarity: a
// burst of n pulses is 2n - 1 short ones before the gap): 3 to 5 pulses
// make a 0, 8 to 10 a 1, other counts fail the block (framing). A short
// pulse is 0.6 to 1.6 times 150 us; a gap 600 us to 4 ms; silence longer
// than that ends a block (cut off when its frame is not whole) and the
// next burst starts one.
#include <cmath>
#include <memory>

#include "schemes/frame.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

constexpr double pulse_length = 150e-6;
constexpr double gap = 1300e-6;
constexpr double lead = 5;
constexpr double gap_low = 600e-6;
constexpr double silence = 4e-3;

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  pulse_out out(sink);
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& b = blocks[index];
    out.hold(lead * options.leader, false);
    for (const unsigned char byte : flipped(common_frame(b, false), options, index)) {
      for (int i = 7; i >= 0; --i) {
        const int count = ((byte >> i) & 1U) != 0 ? 9 : 4;
        for (int k = 0; k < count; ++k) {
          out.hold(pulse_length, true);
          out.hold(pulse_length, false);
        }
        out.hold(gap, false);
      }
    }
    out.hold(options.pause, false);
  }
}

class bursts_loader final : public loader {
 public:
  explicit bursts_loader(block_sink sink) : sink_(std::move(sink)), frame_(false) {}
  void feed(const pulse& p) override;
  void feed_batch(const pulse_batch& batch) override;
  double wake_floor() const override { return 0.6 * pulse_length; }
  void finish() override {
    end_bit();
    end(outcome::cut_off);
  }

 private:
  void end_bit();
  void end(outcome result);

  block_sink sink_;
  frame_reader frame_;
  block_under_way block_;
  double now_ = 0;
  bool ready_ = true;  // silence came: the next burst starts a block
  int shorts_ = 0;     // short pulses in the burst under way
  unsigned value_ = 0;
  int bits_ = 0;
  bool framing_ = false;
};

void bursts_loader::feed(const pulse& p) {
  const double d = p.seconds;
  const double t0 = now_;
  now_ += d;
  if (d >= 0.6 * pulse_length && d <= 1.6 * pulse_length) {
    if (ready_) {
      ready_ = false;
      block_.begin("bursts", t0, lengths{});
      frame_.reset();
      value_ = 0;
      bits_ = 0;
      framing_ = false;
    }
    if (block_.active) {
      ++shorts_;
      block_.block.shorter.add(d);
    }
    return;
  }
  if (d >= gap_low && d <= silence) {
    if (block_.active) block_.block.longer.add(d);
    end_bit();
    return;
  }
  if (d > silence) {
    end_bit();
    end(outcome::cut_off);
    ready_ = true;
    return;
  }
  if (block_.active) framing_ = true;  // a pulse of no length of the scheme
}

void bursts_loader::feed_batch(const pulse_batch& batch) {
  // With no block under way, or one already failed as framing, a pulse of
  // no burst, gap or silence only moves the time on.
  feed_hunting(
      batch, wake_floor(), &now_, [this] { return !block_.active || framing_; },
      [](double d) { return (d >= 0.6 * pulse_length && d <= 1.6 * pulse_length) || d >= gap_low; },
      [this](const pulse& p) { feed(p); });
}

void bursts_loader::end_bit() {
  if (!block_.active || shorts_ == 0) {
    shorts_ = 0;
    return;
  }
  const int count = (shorts_ + 1) / 2;
  shorts_ = 0;
  if (!((count >= 3 && count <= 5) || (count >= 8 && count <= 10))) framing_ = true;
  value_ = (value_ << 1) | (count > 6 ? 1U : 0U);
  if (++bits_ < 8) return;
  const bool whole = frame_.take(static_cast<unsigned char>(value_));
  value_ = 0;
  bits_ = 0;
  if (whole) {
    end(framing_ ? outcome::framing : frame_.check_ok() ? outcome::ok : outcome::checksum);
  }
}

void bursts_loader::end(outcome result) {
  if (block_.active) block_.end(sink_, &frame_, result, 0);
  frame_.reset();
}

std::unique_ptr<loader> make(block_sink sink) {
  return std::make_unique<bursts_loader>(std::move(sink));
}

}  // namespace

extern const scheme bursts_scheme{"bursts", "bursts of 4 or 9 pulses of 150 us, 1300 us gaps",
                                  render, make};

}  // namespace schemes::detail
