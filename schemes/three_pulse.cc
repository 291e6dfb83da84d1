// The three-pulse scheme: full cycles of 390 (short), 536 (medium) and 698
// (long) us; a 10 s leader of short cycles; each byte a marker (long,
// medium), 8 bits low first as (short, medium) = 0 or (medium, short) = 1,
// then a parity bit that makes the ones odd; the common frame (frame.h).
//
// The loader finds the leader (frame.h's leader_finder) and scales the
// three lengths by it; it pairs half-cycles from the first long one on and
// takes each cycle as the nearest of the three. A cycle out of place fails the block (framing), a
// wrong parity fails it (parity), a half-cycle over three long ones ends it
// (cut off).
#include <cmath>
#include <memory>

#include "schemes/frame.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

constexpr double short_cycle = 390e-6;
constexpr double medium_cycle = 536e-6;
constexpr double long_cycle = 698e-6;
constexpr double leader_seconds = 10;

void cycle(pulse_out* out, double length) {
  out->edge(length / 2);
  out->edge(length / 2);
}

void bit(pulse_out* out, bool one) {
  cycle(out, one ? medium_cycle : short_cycle);
  cycle(out, one ? short_cycle : medium_cycle);
}

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  pulse_out out(sink);
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& b = blocks[index];
    const auto count = std::lround(leader_seconds * options.leader / short_cycle);
    for (long i = 0; i < count; ++i) cycle(&out, short_cycle);
    // The parity is the one of the byte before any flip: a bit flipped on
    // tape breaks it.
    const std::vector<unsigned char> frame = common_frame(b, false);
    const std::vector<unsigned char> on_tape = flipped(frame, options, index);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      cycle(&out, long_cycle);
      cycle(&out, medium_cycle);
      int ones = 0;
      for (unsigned k = 0; k < 8; ++k) {
        ones += ((static_cast<unsigned>(frame[i]) >> k) & 1U) != 0 ? 1 : 0;
        bit(&out, ((static_cast<unsigned>(on_tape[i]) >> k) & 1U) != 0);
      }
      bit(&out, ones % 2 == 0);
    }
    out.edge(options.pause);
  }
}

// A cycle's length: 0 short, 1 medium, 2 long.
int nearest(double length, double speed) {
  const double l = std::log(length / speed);
  const double s = std::abs(l - std::log(short_cycle));
  const double m = std::abs(l - std::log(medium_cycle));
  const double g = std::abs(l - std::log(long_cycle));
  return s <= m && s <= g ? 0 : (m <= g ? 1 : 2);
}

class three_pulse_loader final : public loader {
 public:
  explicit three_pulse_loader(block_sink sink) : sink_(std::move(sink)), frame_(false) {}
  void feed(const pulse& p) override;
  void feed_batch(const pulse_batch& batch) override;
  double wake_floor() const override { return leader_.floor(); }
  void finish() override { end(outcome::cut_off); }

 private:
  void hunt(double d, double t0);
  void take_cycle(int which, double first, double second);
  void end(outcome result);

  block_sink sink_;
  frame_reader frame_;
  block_under_way block_;
  double now_ = 0;
  leader_finder leader_{short_cycle / 2};
  double speed_ = 1;
  double first_ = 0;  // the first half of a cycle, 0 between cycles
  int symbol_ = 0;    // the cycle under way in its byte: 0-1 marker, 2-19 bits
  int previous_ = 0;  // the first cycle of a bit
  unsigned value_ = 0;
  int ones_ = 0;
  bool framing_ = false;
  bool parity_ = false;
};

void three_pulse_loader::feed(const pulse& p) {
  const double d = p.seconds;
  const double t0 = now_;
  now_ += d;
  if (!block_.active) {
    hunt(d, t0);
    return;
  }
  if (d > 3 * long_cycle / 2 * speed_) {
    end(outcome::cut_off);
    return;
  }
  if (first_ == 0) {
    first_ = d;
    return;
  }
  const double first = first_;
  first_ = 0;
  take_cycle(nearest(first + d, speed_), first, d);
}

void three_pulse_loader::feed_batch(const pulse_batch& batch) {
  // Hunting with no run under way: a pulse that starts no leader only
  // moves the time on.
  feed_hunting(
      batch, wake_floor(), &now_, [this] { return !block_.active && leader_.idle(); },
      [this](double d) { return leader_.starts(d); }, [this](const pulse& p) { feed(p); });
}

void three_pulse_loader::hunt(double d, double t0) {
  if (leader_.found() && nearest(2 * d, leader_.speed()) == 2) {
    speed_ = leader_.speed();
    block_.begin("three-pulse", leader_.start(), leader_.measured());
    frame_.reset();
    first_ = d;
    symbol_ = 0;
    value_ = 0;
    ones_ = 0;
    framing_ = false;
    parity_ = false;
    leader_.reset();
    return;
  }
  leader_.take(d, t0);
}

void three_pulse_loader::take_cycle(int which, double first, double second) {
  const int at = symbol_++;
  if (at == 0 && which != 2) {  // no marker: the block stopped
    end(outcome::cut_off);
    return;
  }
  if (at == 1 && which != 1) framing_ = true;
  if (at < 2) return;
  lengths& seen = which == 0 ? block_.block.shorter : block_.block.longer;
  seen.add(first);
  seen.add(second);
  if (which == 2) framing_ = true;
  if (at % 2 == 0) {
    previous_ = which;
    return;
  }
  if (previous_ == which) framing_ = true;
  const bool one = previous_ == 1;
  const int index = (at - 3) / 2;  // 0-7 data, 8 parity
  ones_ += one ? 1 : 0;
  if (index < 8) {
    if (one) value_ |= 1U << index;
    return;
  }
  if (ones_ % 2 == 0) parity_ = true;
  const bool whole = frame_.take(static_cast<unsigned char>(value_));
  symbol_ = 0;
  value_ = 0;
  ones_ = 0;
  if (whole) {
    end(parity_             ? outcome::parity
        : framing_          ? outcome::framing
        : frame_.check_ok() ? outcome::ok
                            : outcome::checksum);
  }
}

void three_pulse_loader::end(outcome result) {
  if (block_.active) block_.end(sink_, &frame_, result, 0);
  frame_.reset();
  leader_.reset();
  speed_ = 1;
}

std::unique_ptr<loader> make(block_sink sink) {
  return std::make_unique<three_pulse_loader>(std::move(sink));
}

}  // namespace

extern const scheme three_pulse_scheme{
    "three-pulse", "cycles of 390, 536 and 698 us, a marker a byte, odd parity", render, make};

}  // namespace schemes::detail
