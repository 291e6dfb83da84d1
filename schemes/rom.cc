// The ROM's pulse-width scheme, at 3.5 MHz T-states: a pilot of 2168 T
// pulses (8063 before a header, 3223 before data), sync pulses of 667 and
// 735 T, then each bit two pulses, 855 T for 0 and 1710 T for 1, most
// significant bit first. The block is flag, payload and the XOR of both; it
// ends where the pulses stop (a pause). A header's name is at offset 1.
//
// The loader's tolerances are the ROM's, which times edges with fixed
// counts rather than measuring the tape: a pilot pulse is 0.72 to 1.35
// times 2168 T and 256 of them make a pilot; a sync pulse is shorter than a
// pilot pulse; a bit is 1 where its two pulses last more than 2418 T (the
// geometric middle of 1710 and 3420); a pulse over 4000 T ends the block.
// A block that runs past 65535 bytes of payload ends there (framing).
#include <cmath>
#include <memory>

#include "schemes/frame.h"
#include "schemes/table.h"

namespace schemes::detail {
namespace {

constexpr double t_state = 1.0 / 3500000;
constexpr double pilot_pulse = 2168 * t_state;
constexpr double sync1 = 667 * t_state;
constexpr double sync2 = 735 * t_state;
constexpr double zero = 855 * t_state;
constexpr double one = 1710 * t_state;
constexpr double pilot_low = 0.72 * pilot_pulse;
constexpr double pilot_high = 1.35 * pilot_pulse;
constexpr double sync_low = 0.2 * sync1;
constexpr double bit_threshold = 2418 * t_state;
constexpr double too_long = 4000 * t_state;
constexpr double too_short = 0.25 * zero;
constexpr int pilot_needed = 256;
constexpr std::size_t max_bytes = 65537;  // a payload of 65535 and its checksum

void render_rom(std::span<const block> blocks, const render_options& options,
                const pulse_sink& sink) {
  pulse_out out(sink);
  for (std::size_t index = 0; index < blocks.size(); ++index) {
    const block& b = blocks[index];
    const bool header = b.kind == block_kind::header;
    std::vector<unsigned char> bytes = named_payload(b, 1);
    bytes.insert(bytes.begin(), header ? 0x00 : 0xff);
    unsigned x = 0;
    for (const unsigned char byte : bytes) x ^= byte;
    bytes.push_back(static_cast<unsigned char>(x));
    bytes = flipped(std::move(bytes), options, index);
    const auto count = static_cast<long>(std::lround((header ? 8063 : 3223) * options.leader));
    for (long i = 0; i < count; ++i) out.edge(pilot_pulse);
    out.edge(sync1);
    out.edge(sync2);
    for (const unsigned char byte : bytes) {
      for (int bit = 7; bit >= 0; --bit) {
        const double length = ((byte >> bit) & 1U) != 0 ? one : zero;
        out.edge(length);
        out.edge(length);
      }
    }
    out.edge(options.pause);
  }
}

class rom_loader final : public loader {
 public:
  explicit rom_loader(block_sink sink) : sink_(std::move(sink)) {}
  void feed(const pulse& p) override;
  void feed_batch(const pulse_batch& batch) override;
  double wake_floor() const override { return pilot_low; }
  void finish() override { end(true); }

 private:
  enum class stage { pilot, sync, bits };
  void end(bool at_tape_end);

  block_sink sink_;
  double now_ = 0;
  stage stage_ = stage::pilot;
  int pilot_count_ = 0;
  double pilot_start_ = 0;
  lengths pilot_lengths_;
  double first_ = 0;   // the first pulse of a bit, 0 between bits
  unsigned byte_ = 0;  // the bits of the byte under way
  int bits_ = 0;       // how many
  unsigned xor_ = 0;
  bool flag_seen_ = false;
  block_under_way block_;
};

void rom_loader::feed(const pulse& p) {
  const double d = p.seconds;
  const double start = now_;
  now_ += d;
  if (stage_ == stage::bits) {
    if (d > too_long || d < too_short) {
      end(false);
    } else if (first_ == 0) {
      first_ = d;
      return;
    } else {
      const bool bit = first_ + d > bit_threshold;
      (bit ? block_.block.longer : block_.block.shorter).add(first_);
      (bit ? block_.block.longer : block_.block.shorter).add(d);
      first_ = 0;
      byte_ = (byte_ << 1) | (bit ? 1U : 0U);
      if (++bits_ == 8) {
        const auto byte = static_cast<unsigned char>(byte_);
        if (!flag_seen_) {
          block_.block.kind = byte == 0 ? block_kind::header : block_kind::data;
          flag_seen_ = true;
        } else {
          block_.block.bytes.push_back(byte);
        }
        if (block_.block.bytes.size() > max_bytes) {  // longer than any block: noise
          end(false);
          return;
        }
        xor_ ^= byte;
        bits_ = 0;
        byte_ = 0;
      }
      return;
    }
  }
  if (stage_ == stage::sync) {
    if (d >= sync_low && d < pilot_low) {
      stage_ = stage::bits;
      block_.begin("rom", pilot_start_, pilot_lengths_);
      first_ = 0;
      byte_ = 0;
      bits_ = 0;
      xor_ = 0;
      flag_seen_ = false;
      return;
    }
    stage_ = stage::pilot;
    pilot_count_ = 0;
  }
  if (d >= pilot_low && d <= pilot_high) {
    if (pilot_count_ == 0) {
      pilot_start_ = start;
      pilot_lengths_ = lengths{};
    }
    ++pilot_count_;
    pilot_lengths_.add(d);
  } else if (pilot_count_ >= pilot_needed && d >= sync_low && d < pilot_low) {
    stage_ = stage::sync;
  } else {
    pilot_count_ = 0;
  }
}

void rom_loader::feed_batch(const pulse_batch& batch) {
  // No pilot under way: a pulse outside the pilot's bounds only moves the
  // time on.
  feed_hunting(
      batch, wake_floor(), &now_, [this] { return stage_ == stage::pilot && pilot_count_ == 0; },
      [](double d) { return d >= pilot_low && d <= pilot_high; },
      [this](const pulse& p) { feed(p); });
}

void rom_loader::end(bool at_tape_end) {
  if (stage_ != stage::bits) {
    stage_ = stage::pilot;
    pilot_count_ = 0;
    return;
  }
  const bool whole = bits_ == 0 && first_ == 0 && flag_seen_ && !block_.block.bytes.empty();
  outcome result = outcome::ok;
  if (block_.block.bytes.size() > max_bytes) {
    result = outcome::framing;
  } else if (!whole) {
    result = outcome::cut_off;
  } else if (xor_ != 0) {
    result = at_tape_end ? outcome::cut_off : outcome::checksum;
  }
  // The checksum byte is the last one read: not part of the payload.
  if (flag_seen_ && !block_.block.bytes.empty()) block_.block.bytes.pop_back();
  block_.end(sink_, nullptr, result, 1);
  stage_ = stage::pilot;
  pilot_count_ = 0;
}

std::unique_ptr<loader> make_rom(block_sink sink) {
  return std::make_unique<rom_loader>(std::move(sink));
}

}  // namespace

extern const scheme rom_scheme{
    "rom", "pulse width, 3.5 MHz ROM timings (pilot, sync, XOR checksum)", render_rom, make_rom};

}  // namespace schemes::detail
