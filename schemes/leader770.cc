// The 770 Hz-leader scheme: a 10 s leader of 770 Hz, a sync half-cycle
// pair of 200 and 250 us, then each bit one cycle, 2 kHz for 0 and 1 kHz
// for 1, most significant bit first; the common frame (frame.h).
//
// The loader finds the leader (frame.h's leader_finder, 649 us
// half-cycles) and scales by it; a half-cycle under 0.55 leader ones is
// the sync, the next one its pair; then a bit is 1 where its two
// half-cycles last more than 750 us (scaled); a half-cycle over 1.5 ms ends
// the block (cut off).
#include <cmath>
#include <memory>

#include "schemes/frame.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

constexpr double leader_half = 0.5 / 770;
constexpr double leader_seconds = 10;
constexpr double sync1 = 200e-6;
constexpr double sync2 = 250e-6;
constexpr double zero_half = 250e-6;
constexpr double one_half = 500e-6;

void render(std::span<const block> blocks, const render_options& options, const pulse_sink& sink) {
  pulse_out out(sink);
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& b = blocks[index];
    const auto count = std::lround(leader_seconds * options.leader * 770);
    for (long i = 0; i < 2 * count; ++i) out.edge(leader_half);
    out.edge(sync1);
    out.edge(sync2);
    for (const unsigned char byte : flipped(common_frame(b, false), options, index)) {
      for (int i = 7; i >= 0; --i) {
        const double half = ((byte >> i) & 1U) != 0 ? one_half : zero_half;
        out.edge(half);
        out.edge(half);
      }
    }
    out.edge(options.pause);
  }
}

class leader770_loader final : public loader {
 public:
  explicit leader770_loader(block_sink sink) : sink_(std::move(sink)), frame_(false) {}
  void feed(const pulse& p) override;
  void feed_batch(const pulse_batch& batch) override;
  double wake_floor() const override { return leader_.floor(); }
  void finish() override { end(outcome::cut_off); }

 private:
  void hunt(double d, double t0);
  void end(outcome result);

  block_sink sink_;
  frame_reader frame_;
  block_under_way block_;
  double now_ = 0;
  leader_finder leader_{leader_half};
  double speed_ = 1;
  bool synced_ = false;  // the sync's second half-cycle came
  double first_ = 0;     // a bit's first half-cycle, 0 between bits
  unsigned value_ = 0;
  int bits_ = 0;
};

void leader770_loader::feed(const pulse& p) {
  const double d = p.seconds;
  const double t0 = now_;
  now_ += d;
  if (!block_.active) {
    hunt(d, t0);
    return;
  }
  if (!synced_) {
    synced_ = true;
    return;
  }
  if (d > 3 * one_half * speed_) {
    end(outcome::cut_off);
    return;
  }
  if (first_ == 0) {
    first_ = d;
    return;
  }
  const bool one = first_ + d > (zero_half + one_half) * speed_;
  lengths& seen = one ? block_.block.longer : block_.block.shorter;
  seen.add(first_);
  seen.add(d);
  first_ = 0;
  value_ = (value_ << 1) | (one ? 1U : 0U);
  if (++bits_ < 8) return;
  const bool whole = frame_.take(static_cast<unsigned char>(value_));
  value_ = 0;
  bits_ = 0;
  if (whole) end(frame_.check_ok() ? outcome::ok : outcome::checksum);
}

void leader770_loader::feed_batch(const pulse_batch& batch) {
  // Hunting with no run under way: a pulse that starts no leader only
  // moves the time on.
  feed_hunting(
      batch, wake_floor(), &now_, [this] { return !block_.active && leader_.idle(); },
      [this](double d) { return leader_.starts(d); }, [this](const pulse& p) { feed(p); });
}

void leader770_loader::hunt(double d, double t0) {
  const double measured = leader_half * leader_.speed();
  if (leader_.found() && d < 0.55 * measured && d > 0.1 * measured) {
    speed_ = leader_.speed();
    block_.begin("leader770", leader_.start(), leader_.measured());
    frame_.reset();
    synced_ = false;
    first_ = 0;
    value_ = 0;
    bits_ = 0;
    leader_.reset();
    return;
  }
  leader_.take(d, t0);
}

void leader770_loader::end(outcome result) {
  if (block_.active) block_.end(sink_, &frame_, result, 0);
  frame_.reset();
  leader_.reset();
  speed_ = 1;
}

std::unique_ptr<loader> make(block_sink sink) {
  return std::make_unique<leader770_loader>(std::move(sink));
}

}  // namespace

extern const scheme leader770_scheme{
    "leader770", "770 Hz leader, sync, 0 = a cycle of 2 kHz, 1 = one of 1 kHz", render, make};

}  // namespace schemes::detail
