#include "reelplay/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

#include "audio/lowpass.h"

namespace reelplay {

namespace {

// Largest a for which the values of the sound samples are kept in a table.
constexpr std::uint64_t kTableLimit = 1 << 16;

// Sound samples handed to the sink at a time (a multiple of 8).
constexpr std::size_t kBlock = 128 * 1024;

}  // namespace

std::int32_t amplitude(double level_db, unsigned bits) {
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
  return static_cast<std::int32_t>(std::lround(std::pow(10.0, level_db / 20) * full));
}

std::uint64_t sound_frames(std::uint64_t tape_bits, std::uint32_t tape_rate,
                           std::uint32_t sound_rate) {
  const std::uint64_t g = std::gcd(tape_rate, sound_rate);
  const std::uint64_t a = tape_rate / g;
  const std::uint64_t b = sound_rate / g;
  // bits * b / a rounded up, without forming bits * b: r * b < a * b < 2^64.
  return tape_bits / a * b + (tape_bits % a * b + a - 1) / a;
}

class renderer::engine {
 public:
  virtual ~engine() = default;
  virtual void set_order(tapeimage::bit_order order) = 0;
  virtual bool play(std::span<const unsigned char> bytes) = 0;
  virtual bool play_partial(unsigned char byte, unsigned count) = 0;
  virtual bool finish() = 0;
  virtual std::uint64_t frames() const = 0;
};

namespace {

// The renderer for one sample type: std::int16_t for widths 8 and 16,
// std::int32_t for 24.
template <typename T>
class typed_engine final : public renderer::engine {
 public:
  typed_engine(const render_settings& s, sample_sink* sink)
      : sink_(sink),
        shift_(s.bits == 16 ? 0 : 8),
        peak_(amplitude(s.level_db, s.bits)),
        limit_((std::int32_t{1} << (s.bits - 1)) - 1) {
    const std::uint32_t g = std::gcd(s.tape_rate, s.sound_rate);
    // Half units, so that the intervals' centres fall on whole units.
    a_ = 2 * std::uint64_t{s.tape_rate / g};
    b_ = 2 * std::uint64_t{s.sound_rate / g};
    tape_rate_ = s.tape_rate;
    sound_rate_ = s.sound_rate;
    // Sound sample 0 begins (b - a) / 2 units after tape sample 0: either
    // that much of the tape falls before it, or it begins with that much
    // low signal from before the tape.
    if (b_ >= a_) {
      skip_ = (b_ - a_) / 2;
      room_ = a_;
    } else {
      room_ = a_ - (a_ - b_) / 2;
    }
    sign_ = s.invert ? -1 : 1;
    if (s.lowpass_hz > 0) filter_.emplace(s.lowpass_hz, static_cast<double>(s.sound_rate));
    direct_ = a_ == b_ && !filter_;
    full_[0] = plain(0);
    full_[1] = plain(a_);
    // Every value a sound sample can take, when there are few.
    if (!direct_ && !filter_ && a_ <= kTableLimit) {
      partial_.resize(a_ + 1);
      for (std::uint64_t h = 0; h <= a_; ++h) partial_[h] = plain(h);
    }
    buffer_.resize(kBlock);
    set_order(s.order);
  }

  void set_order(tapeimage::bit_order order) override {
    order_ = order;
    if (!direct_) return;
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned i = 0; i < 8; ++i) {
        table_[byte][i] = full_[tapeimage::sample_of(static_cast<unsigned char>(byte), i, order)];
      }
    }
  }

  bool play(std::span<const unsigned char> bytes) override {
    if (failed_) return false;
    if (direct_) return play_direct(bytes);
    played_ += 8 * std::uint64_t{bytes.size()};
    std::size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char byte = bytes[i];
      if (byte == 0x00 || byte == 0xff) {
        // A run of silence: one step, however long.
        std::size_t j = i + 1;
        while (j < bytes.size() && bytes[j] == byte) ++j;
        run(byte & 1u, std::uint64_t{8} * (j - i));
        i = j;
      } else if (room_ > 8 * b_ && skip_ == 0) {
        // The whole byte falls inside the current sound sample.
        acc_ += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(byte))) * b_;
        room_ -= 8 * b_;
        ++i;
      } else {
        play_runs(byte);
        ++i;
      }
      if (failed_) return false;
    }
    return true;
  }

  bool play_partial(unsigned char byte, unsigned count) override {
    if (failed_) return false;
    played_ += count;
    for (unsigned k = 0; k < count; ++k) {
      const unsigned s = tapeimage::sample_of(byte, k, order_);
      if (direct_) {
        put(full_[s]);
      } else {
        run(s, 1);
      }
    }
    return !failed_;
  }

  bool finish() override {
    if (failed_) return false;
    if (direct_) return flush();
    // After the tape the signal is low: the sound samples it has begun
    // and not ended are completed so, up to the sound's length.
    const std::uint64_t due = sound_frames(played_, tape_rate_, sound_rate_);
    if (room_ < a_ && frames_ + used_ < due) run(0, 0, true);
    while (frames_ + used_ < due && !failed_) put(full_[0]);
    return flush();
  }

  std::uint64_t frames() const override { return frames_; }

 private:
  // The sound sample holding `high` units of high signal out of a_: through
  // the filter, if there is one.
  T value(std::uint64_t high) {
    if (!filter_) return partial_.empty() ? plain(high) : partial_[high];
    double y = static_cast<double>(signed_area(high)) / static_cast<double>(a_) * sign_;
    if (!settled_) {
      // Starts as if the first level had always been there: no click.
      filter_->settle(y);
      settled_ = true;
    }
    y = (*filter_)(y);
    return place(std::clamp<std::int64_t>(std::llround(y), -limit_, limit_));
  }

  // The same without the filter: round(A * (2H - a) / a), half away from zero.
  T plain(std::uint64_t high) const {
    const std::int64_t num = signed_area(high);
    const std::int64_t a = static_cast<std::int64_t>(a_);
    const std::int64_t mag = (2 * (num < 0 ? -num : num) + a) / (2 * a);
    return place((num < 0 ? -mag : mag) * sign_);
  }

  // A * (2H - a), below 2^23 * 2^32 in size.
  std::int64_t signed_area(std::uint64_t high) const {
    return std::int64_t{peak_} *
           (2 * static_cast<std::int64_t>(high) - static_cast<std::int64_t>(a_));
  }

  // A sample's value at its place in T.
  T place(std::int64_t v) const { return static_cast<T>(static_cast<std::uint64_t>(v) << shift_); }

  // Plays `n` tape samples at level `s` (0 or 1); with `close`, fills the
  // rest of the current sound sample with that level instead.
  void run(unsigned s, std::uint64_t n, bool close = false) {
    std::uint64_t units = close ? room_ : n * b_;
    if (skip_ > 0) [[unlikely]] {
      const std::uint64_t skipped = std::min(skip_, units);
      skip_ -= skipped;
      units -= skipped;
    }
    if (units < room_) {
      acc_ += s * units;
      room_ -= units;
      return;
    }
    acc_ += s * room_;
    units -= room_;
    put(value(acc_));
    // Mostly no whole sample, or one, follows: spare the divisions then.
    std::uint64_t whole = units < a_ ? 0 : units < 2 * a_ ? 1 : units / a_;
    units -= whole * a_;
    if (filter_) {
      while (whole-- > 0 && !failed_) put(value(s * a_));
    } else {
      // Whole sound samples of one level, a block at a time.
      while (whole > 0 && !failed_) {
        if (used_ == kBlock && !flush()) return;
        const std::size_t m =
            static_cast<std::size_t>(std::min<std::uint64_t>(whole, kBlock - used_));
        std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(used_), m, full_[s]);
        used_ += m;
        whole -= m;
      }
    }
    acc_ = s * units;
    room_ = a_ - units;
  }

  // Plays a byte as its runs of equal samples, one step each.
  void play_runs(unsigned char byte) {
    // Time order from the top bit down.
    unsigned v = order_ == tapeimage::bit_order::msb_first ? byte : tapeimage::reverse_bits(byte);
    unsigned left = 8;
    while (left > 0 && !failed_) {
      const unsigned s = (v >> 7) & 1u;
      // The run ends at the first sample that differs: the first 1 of v or of ~v.
      const auto differs = static_cast<std::uint8_t>(s != 0 ? ~v : v);
      const unsigned n = std::min(left, static_cast<unsigned>(std::countl_zero(differs)));
      run(s, n);
      v = (v << n) & 0xffu;
      left -= n;
    }
  }

  bool play_direct(std::span<const unsigned char> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (used_ == kBlock && !flush()) return false;
      // As many bytes as the block has room for, without a check each.
      const std::size_t n = std::min(bytes.size() - i, (kBlock - used_) / 8);
      T* out = buffer_.data() + used_;
      for (std::size_t k = 0; k < n; ++k) {
        std::memcpy(out + 8 * k, table_[bytes[i + k]].data(), sizeof table_[0]);
      }
      used_ += 8 * n;
      i += n;
    }
    return true;
  }

  void put(T v) {
    if (used_ == kBlock && !flush()) return;
    buffer_[used_++] = v;
  }

  bool flush() {
    if (failed_) return false;
    if (used_ > 0 && !sink_->write(std::span<const T>(buffer_.data(), used_))) failed_ = true;
    frames_ += used_;
    used_ = 0;
    return !failed_;
  }

  sample_sink* sink_;
  unsigned shift_;               // from a sample to its place in T
  std::int32_t peak_;            // A
  std::int64_t limit_;           // the width's largest value
  int sign_ = 1;                 // -1 when inverted
  std::uint64_t a_ = 2, b_ = 2;  // units of a sound sample, of a tape sample
  std::uint64_t room_ = 2;       // units left in the current sound sample
  std::uint64_t skip_ = 0;       // units of the tape before sound sample 0
  std::uint64_t played_ = 0;     // tape samples played (when not direct)
  std::uint32_t tape_rate_ = 1, sound_rate_ = 1;
  std::uint64_t acc_ = 0;  // high units in it so far
  std::optional<audio::lowpass> filter_;
  bool settled_ = false;  // the filter has started
  bool direct_ = false;   // one sound sample per tape sample, by table
  bool failed_ = false;   // the sink refused a block
  tapeimage::bit_order order_ = tapeimage::default_bit_order;
  std::array<T, 2> full_{};                    // a whole sound sample low, high
  std::vector<T> partial_;                     // plain(H) for H = 0..a, if a is small
  std::array<std::array<T, 8>, 256> table_{};  // direct: a byte's samples
  std::vector<T> buffer_;
  std::size_t used_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace

renderer::renderer(const render_settings& settings, sample_sink* sink) {
  if (settings.bits == 24) {
    engine_ = std::make_unique<typed_engine<std::int32_t>>(settings, sink);
  } else {
    engine_ = std::make_unique<typed_engine<std::int16_t>>(settings, sink);
  }
}

renderer::~renderer() = default;

void renderer::set_order(tapeimage::bit_order order) { engine_->set_order(order); }

bool renderer::play(std::span<const unsigned char> bytes) { return engine_->play(bytes); }

bool renderer::play_partial(unsigned char byte, unsigned count) {
  return engine_->play_partial(byte, count);
}

bool renderer::finish() { return engine_->finish(); }

std::uint64_t renderer::frames() const { return engine_->frames(); }

}  // namespace reelplay
