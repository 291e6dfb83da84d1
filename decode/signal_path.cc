#include "decode/signal_path.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numeric>

namespace decode {

namespace {

// 128-bit unsigned integers for exact time arithmetic (GCC and Clang on
// every 64-bit target this project builds for).
__extension__ typedef unsigned __int128 wide;

constexpr double kPi = 3.14159265358979323846;
// The working signal's full scale: samples are shifted down by 8 bits.
constexpr double kFullScale = 8388608.0;
// Frames decided at a time after the look-ahead.
constexpr std::size_t kBlockFrames = 4096;
// Filtered samples kept from one block to the next, for the edges near its
// end.
constexpr std::size_t kHistory = 64;
// Most bytes the held look-ahead may take.
constexpr std::int64_t kLookAheadBytes = 4 << 20;

// ceil(a / b) for b > 0.
std::uint64_t ceil_div(wide a, wide b) { return static_cast<std::uint64_t>((a + b - 1) / b); }

using filter_state = signal_path::filter_state;
using filter_coefs = signal_path::filter_coefs;

// One sample through the high-pass and, if kLowpass, the low-pass.
template <bool kLowpass>
inline std::int32_t filter_step(filter_state& f, const filter_coefs& c, std::int32_t x) {
  const std::int64_t diff = std::int64_t{x} * 65536 - f.dc;
  f.dc += (diff * c.hp) >> 16;
  std::int64_t y = diff >> 16;
  if constexpr (kLowpass) {
    const std::int64_t out =
        (c.b0 * y + c.b1 * f.x1 + c.b2 * f.x2 - c.a1 * f.y1 - c.a2 * f.y2) >> 28;
    f.x2 = f.x1;
    f.x1 = y;
    f.y2 = f.y1;
    f.y1 = out;
    y = out;
  }
  return static_cast<std::int32_t>(y);
}

// Runs `n` samples through the filters. Without the low-pass, the DC
// estimate moves once per group of 16 samples by their mean, which keeps
// the per-sample work free of a chain of dependent multiplications; its
// coefficient for a group (hp16) is that of 16 single steps.
template <bool kLowpass>
void filter_block(filter_state& state, const filter_coefs& c, const std::int32_t* in,
                  std::int32_t* out, std::size_t n) {
  filter_state f = state;
  std::size_t i = 0;
  if constexpr (!kLowpass) {
    for (; i + 16 <= n; i += 16) {
      const auto dc = static_cast<std::int32_t>(f.dc >> 16);
      std::int64_t sum = 0;
      for (std::size_t j = 0; j < 16; ++j) {
        out[i + j] = in[i + j] - dc;
        sum += in[i + j];
      }
      f.dc += ((sum * 4096 - f.dc) * c.hp16) >> 16;
    }
  }
  for (; i < n; ++i) out[i] = filter_step<kLowpass>(f, c, in[i]);
  state = f;
}

filter_coefs make_coefs(const settings& s) {
  filter_coefs c;
  const auto fs = static_cast<double>(s.sound_rate);
  if (s.highpass_hz > 0) {
    const double a = 1 - std::exp(-2 * kPi * s.highpass_hz / fs);
    c.hp = std::clamp<std::int64_t>(std::llround(a * 65536), 1, 65536);
    c.hp16 = std::clamp<std::int64_t>(std::llround((1 - std::pow(1 - a, 16)) * 65536), 1, 65536);
  }
  if (s.lowpass_hz > 0) {
    // Second-order Butterworth (Q = 1/sqrt 2), bilinear transform.
    const double w0 = 2 * kPi * std::min(s.lowpass_hz, fs * 0.49) / fs;
    const double alpha = std::sin(w0) / (2 * std::sqrt(0.5));
    const double a0 = 1 + alpha;
    const double scale = 268435456.0 / a0;
    c.b0 = std::llround((1 - std::cos(w0)) / 2 * scale);
    c.b1 = std::llround((1 - std::cos(w0)) * scale);
    c.b2 = c.b0;
    c.a1 = std::llround(-2 * std::cos(w0) * scale);
    c.a2 = std::llround((1 - alpha) * scale);
  }
  return c;
}

// `v` sign-adjusted to the level held: itself for high (mask 0), negated
// for low (mask -1).
inline std::int32_t toward(std::int32_t v, std::int32_t mask) { return (v ^ mask) - mask; }

}  // namespace

std::int64_t default_look_ahead(const settings& s) {
  const std::int64_t three_seconds = 3 * s.sound_rate;
  const std::int64_t most = kLookAheadBytes / (4 * std::int64_t{std::max(s.channels, 1)});
  return std::max<std::int64_t>(1, std::min(three_seconds, most));
}

std::uint64_t tape_samples_for(std::uint64_t frames, std::int64_t sound_rate,
                               std::int64_t tape_rate) {
  return ceil_div(wide{frames} * static_cast<std::uint64_t>(tape_rate),
                  static_cast<std::uint64_t>(sound_rate));
}

std::uint64_t crossing_sample(std::uint64_t whole, std::uint64_t num, std::uint64_t den,
                              std::int64_t p, std::int64_t q) {
  return ceil_div((wide{whole} * den + num) * static_cast<std::uint64_t>(p),
                  wide{den} * static_cast<std::uint64_t>(q));
}

signal_path::signal_path(const settings& s)
    : s_(s),
      look_ahead_(s.look_ahead > 0 ? s.look_ahead : default_look_ahead(s)),
      hysteresis_q_(std::llround(std::clamp(s.hysteresis, 0.0, 1.0) * 65536)),
      floor_(static_cast<std::int32_t>(std::clamp(
          std::llround(std::pow(10.0, s.noise_floor_db / 20) * kFullScale), 1LL, 1LL << 24))),
      packer_(s.order) {
  // About the rise time of an edge through a deck: 4 samples at 44100 Hz.
  window_ = std::clamp<std::int64_t>((s.sound_rate + 5512) / 11025, 2, 16);
  const std::int64_t g = std::gcd(s.tape_rate, s.sound_rate);
  rate_p_ = s.tape_rate / g;
  rate_q_ = s.sound_rate / g;
  const int bits = std::clamp(s.sample_bits, 8, 32);
  clip_high_ =
      bits == 32 ? INT32_MAX
                 : static_cast<std::int32_t>(((std::int64_t{1} << (bits - 1)) - 1) << (32 - bits));
}

int signal_path::pick_channel() const {
  if (s_.mode == channel_mode::one) return s_.channel;
  if (s_.mode == channel_mode::mix) return -1;
  const auto ch = static_cast<std::size_t>(s_.channels);
  const std::size_t frames = held_.size() / ch;
  int best = 0;
  double best_power = -1;
  for (std::size_t c = 0; c < ch; ++c) {
    // Sums of samples at 1/4096 full scale fit 64 bits over 4 MiB of frames.
    std::int64_t sum = 0;
    std::int64_t squares = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const std::int64_t v = held_[i * ch + c] >> 12;
      sum += v;
      squares += v * v;
    }
    const double mean = frames > 0 ? static_cast<double>(sum) / static_cast<double>(frames) : 0;
    const double power = static_cast<double>(squares) - mean * static_cast<double>(sum);
    if (power > best_power) {
      best_power = power;
      best = static_cast<int>(c);
    }
  }
  return best;
}

void signal_path::take_mono(std::span<const std::int32_t> samples, std::int32_t* out) {
  const auto ch = static_cast<std::size_t>(s_.channels);
  const std::size_t frames = samples.size() / ch;
  const std::int32_t* in = samples.data();
  if (chosen_ >= 0) {
    const auto c = static_cast<std::size_t>(chosen_);
    // Counted first: `out` may be the frames themselves.
    if (s_.measure) {
      for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t x = in[i * ch + c];
        stats_.clipped += (x >= clip_high_ || x == INT32_MIN) ? 1 : 0;
      }
    }
    for (std::size_t i = 0; i < frames; ++i) out[i] = in[i * ch + c] >> 8;
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      std::int64_t sum = 0;
      bool clipped = false;
      for (std::size_t c = 0; c < ch; ++c) {
        const std::int32_t x = in[i * ch + c];
        sum += x >> 8;
        clipped = clipped || x >= clip_high_ || x == INT32_MIN;
      }
      out[i] = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(ch));
      if (clipped && s_.measure) ++stats_.clipped;
    }
  }
  if (s_.measure) {
    std::int64_t peak = 0;
    std::int64_t sum = 0;
    std::int64_t squares = 0;  // at most 2^46 a sample, 4096 frames a block or 2^20 held
    double squares_total = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const std::int64_t v = out[i];
      peak = std::max(peak, v < 0 ? -v : v);
      sum += v;
      squares += v * v;
      if ((i & 0xffff) == 0xffff) {
        squares_total += static_cast<double>(squares);
        squares = 0;
      }
    }
    stats_.samples += frames;
    stats_.peak = std::max(stats_.peak, peak);
    stats_.sum += static_cast<double>(sum);
    stats_.sum_squares += squares_total + static_cast<double>(squares);
  }
  if (s_.invert) {
    for (std::size_t i = 0; i < frames; ++i) out[i] = -out[i];
  }
}

void signal_path::start(std::vector<std::int32_t>* signal) {
  started_ = true;
  chosen_ = pick_channel();
  // The held frames become the mono signal in place: frame i is read
  // before mono sample i, at or before its place, is written.
  const std::size_t n = held_.size() / static_cast<std::size_t>(s_.channels);
  take_mono(held_, held_.data());
  held_.resize(n);
  const std::vector<std::int32_t>& mono = held_;

  // The DC offset: the mean of the look-ahead. The high-pass starts there,
  // so a constant offset makes no step at the start.
  std::int64_t sum = 0;
  for (const std::int32_t v : mono) sum += v;
  const std::int64_t mean = n > 0 ? sum / static_cast<std::int64_t>(n) : 0;
  const filter_coefs coefs = make_coefs(s_);
  filter_state initial;
  initial.dc = mean * 65536;
  const bool lowpass = s_.lowpass_hz > 0;
  auto run = [&](auto&& each) {
    filter_state f = initial;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int32_t y =
          lowpass ? filter_step<true>(f, coefs, mono[i]) : filter_step<false>(f, coefs, mono[i]);
      if (!each(i, y)) break;
    }
  };

  // The level: the peaks and troughs of 10 ms windows; the third highest
  // and third lowest, so that a click or two do not count.
  const std::size_t window =
      std::max<std::size_t>(16, static_cast<std::size_t>(s_.sound_rate / 100));
  std::vector<std::int32_t> highs;
  std::vector<std::int32_t> lows;
  std::int32_t hi = INT32_MIN;
  std::int32_t lo = INT32_MAX;
  run([&](std::size_t i, std::int32_t y) {
    hi = std::max(hi, y);
    lo = std::min(lo, y);
    if ((i + 1) % window == 0 || i + 1 == n) {
      highs.push_back(hi);
      lows.push_back(lo);
      hi = INT32_MIN;
      lo = INT32_MAX;
    }
    return true;
  });
  if (!highs.empty()) {
    const std::size_t rank = std::min<std::size_t>(2, highs.size() - 1);
    std::nth_element(highs.begin(), highs.begin() + static_cast<std::ptrdiff_t>(rank), highs.end(),
                     std::greater<>());
    std::nth_element(lows.begin(), lows.begin() + static_cast<std::ptrdiff_t>(rank), lows.end());
    high_ = std::max(highs[rank], 0);
    low_ = std::min(lows[rank], 0);
  }

  // The level before the first edge: the side of the first swing past the
  // threshold if the signal got there without crossing the midpoint
  // (a stream that begins with it), else the other side.
  const std::int32_t mid = static_cast<std::int32_t>((std::int64_t{high_} + low_) >> 1);
  const std::int64_t amplitude = std::max<std::int64_t>(0, (std::int64_t{high_} - low_) >> 1);
  const std::int64_t swing = std::max<std::int64_t>((amplitude * hysteresis_q_) >> 16, floor_);
  bool above_seen = false;
  bool below_seen = false;
  mask_ = -1;
  run([&](std::size_t, std::int32_t y) {
    if (y > mid + swing) {
      mask_ = below_seen ? -1 : 0;
      return false;
    }
    if (y < mid - swing) {
      mask_ = above_seen ? 0 : -1;
      return false;
    }
    above_seen = above_seen || y > mid;
    below_seen = below_seen || y < mid;
    return true;
  });

  // The deciding half starts from what was measured; it runs only once it
  // has the signal below, which carries these values to its thread.
  peak_ = toward(mid, mask_);
  out_level_ = mask_ == 0 ? 1 : 0;
  set_threshold();
  signal_.assign(kHistory + kBlockFrames, mid);
  index_ = 0;

  filter_ = initial;
  coefs_ = coefs;
  const std::size_t base = signal->size();
  signal->resize(base + n);
  filter(held_.data(), signal->data() + base, n);
  std::vector<std::int32_t>().swap(held_);
}

void signal_path::filter(const std::int32_t* in, std::int32_t* out, std::size_t n) {
  if (s_.lowpass_hz > 0) {
    filter_block<true>(filter_, coefs_, in, out, n);
  } else {
    filter_block<false>(filter_, coefs_, in, out, n);
  }
}

inline void signal_path::set_threshold() {
  const std::int64_t mid = (std::int64_t{high_} + low_) >> 1;
  const std::int64_t amplitude = std::max<std::int64_t>(0, (std::int64_t{high_} - low_) >> 1);
  const std::int64_t swing = std::max<std::int64_t>((amplitude * hysteresis_q_) >> 16, floor_);
  const std::int64_t toward_mid = mask_ == 0 ? mid : -mid;
  fire_ =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(toward_mid - swing, -(1 << 28), 1 << 28));
  // A run that begins far from the midpoint (the first pulses after a
  // pause through a deck's coupling) may also end by falling this far
  // from its peak; never less than a swing across the noise floor.
  reach_ = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(amplitude + swing, 2 * std::int64_t{floor_}), 1 << 28));
  amplitude_ = static_cast<std::int32_t>(std::min<std::int64_t>(amplitude, 1 << 28));
}

void signal_path::decide(std::span<const std::int32_t> signal, std::vector<unsigned char>* out) {
  for (std::size_t used = 0; used < signal.size();) {
    const std::size_t n = std::min(kBlockFrames, signal.size() - used);
    std::copy_n(signal.data() + used, n, signal_.data() + kHistory);
    trigger_block(n, out);
    place_edges(index_ + static_cast<std::int64_t>(n), false, out);
    // The last samples stay for the edges near the end.
    std::copy(signal_.begin() + static_cast<std::ptrdiff_t>(n),
              signal_.begin() + static_cast<std::ptrdiff_t>(n + kHistory), signal_.begin());
    index_ += static_cast<std::int64_t>(n);
    used += n;
  }
}

void signal_path::trigger_block(std::size_t n, std::vector<unsigned char>* out) {
  const std::int32_t* y = signal_.data() + kHistory;
  std::int32_t mask = mask_;
  std::int32_t peak = peak_;
  std::int32_t fire = fire_;
  std::int32_t reach = reach_;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t t = toward(y[i], mask);
    peak = std::max(peak, t);
    const std::int32_t level = std::max(fire, peak - reach);
    if (t < level) [[unlikely]] {
      peak_ = peak;
      edge(index_ + static_cast<std::int64_t>(i), t, level, out);
      mask = mask_;
      peak = peak_;
      fire = fire_;
      reach = reach_;
    }
  }
  mask_ = mask;
  peak_ = peak;
}

void signal_path::edge(std::int64_t n, std::int32_t t, std::int32_t level,
                       std::vector<unsigned char>* out) {
  // The swing's midpoint: the level just before the edge, less the
  // amplitude.
  const std::int32_t* y = signal_.data() + kHistory + (n - index_);
  std::int32_t before = INT32_MIN;
  for (std::int64_t j = 1; j <= window_; ++j) before = std::max(before, toward(y[-j], mask_));
  const found_edge e{n, mask_, level, std::int64_t{before} - amplitude_};
  if (found_.empty() && t < e.half) {
    // The signal is past the midpoint already: the crossing lies behind,
    // and the edge can be placed now.
    fill_to(tape_sample_of(e, n + 1), out);
    out_level_ ^= 1u;
  } else {
    found_.push_back(e);
  }

  // The run just ended updates the tracked level of its side.
  if (mask_ == 0) {
    high_ += (peak_ - high_) >> 2;
  } else {
    low_ += (-peak_ - low_) >> 2;
  }
  mask_ = ~mask_;
  peak_ = -t;
  set_threshold();
}

std::uint64_t signal_path::tape_sample_of(const found_edge& e, std::int64_t known) const {
  // Sign-adjusted signal at absolute sample j, which must be held.
  const std::int64_t first = index_ - static_cast<std::int64_t>(kHistory);
  auto at = [&](std::int64_t j) -> std::int64_t {
    return toward(signal_[static_cast<std::size_t>(j - first)], e.mask);
  };
  const std::int64_t lowest = std::max<std::int64_t>(first, e.n - window_);
  // Where the signal passes the swing's midpoint, else the firing point.
  std::int64_t j = e.n;
  std::int64_t level = e.half;
  if (at(e.n) < e.half) {
    while (j - 1 > lowest && at(j - 1) < e.half) --j;
    if (j - 1 < lowest || at(j - 1) < e.half) {
      j = e.n;
      level = e.fire;
    }
  } else {
    const std::int64_t last = std::min(known - 1, e.n + 2 * window_);
    while (j <= last && at(j) >= e.half) ++j;
    if (j > last) {
      j = e.n;
      level = e.fire;
    }
  }
  if (j - 1 < first) return tape_next_;
  const std::int64_t a = at(j - 1);
  const std::int64_t b = at(j);
  const auto num = static_cast<std::uint64_t>(std::max<std::int64_t>(0, a - level));
  const auto den = static_cast<std::uint64_t>(std::max<std::int64_t>(1, a - b));
  const auto whole = static_cast<std::uint64_t>(j - 1);
  if (rate_p_ == rate_q_) return whole + (num > 0 ? 1 : 0);
  return crossing_sample(whole, std::min(num, den), den, rate_p_, rate_q_);
}

void signal_path::place_edges(std::int64_t known, bool all, std::vector<unsigned char>* out) {
  std::size_t i = 0;
  for (; i < found_.size(); ++i) {
    const found_edge& e = found_[i];
    if (!all && e.n + 2 * window_ >= known) break;
    fill_to(tape_sample_of(e, known), out);
    out_level_ ^= 1u;
  }
  found_.erase(found_.begin(), found_.begin() + static_cast<std::ptrdiff_t>(i));
}

void signal_path::fill_to(std::uint64_t k, std::vector<unsigned char>* out) {
  if (k <= tape_next_) return;
  const unsigned level = out_level_;
  if (tape_next_ > 0 && level != last_level_) {
    if (edges_ > 0) {
      const std::uint64_t length = tape_next_ - last_edge_;
      const int bin = std::min(histogram_bins - 1, static_cast<int>(std::bit_width(length)) - 1);
      ++stats_.pulse_lengths[static_cast<std::size_t>(bin)];
    }
    ++edges_;
    last_edge_ = tape_next_;
  }
  packer_.append(level, k - tape_next_, out);
  last_level_ = level;
  tape_next_ = k;
}

void signal_path::prepare(std::span<const std::int32_t> samples,
                          std::vector<std::int32_t>* signal) {
  signal->clear();
  const auto ch = static_cast<std::size_t>(s_.channels);
  std::size_t used = 0;
  if (!started_) {
    const auto room = static_cast<std::size_t>(look_ahead_) * ch - held_.size();
    used = std::min(room, samples.size());
    held_.insert(held_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(used));
    frames_ += static_cast<std::int64_t>(used / ch);
    if (held_.size() < static_cast<std::size_t>(look_ahead_) * ch) return;
    start(signal);
  }
  while (used < samples.size()) {
    const std::size_t take = std::min(samples.size() - used, kBlockFrames * ch);
    const std::size_t frames = take / ch;
    mono_.resize(frames);
    take_mono(samples.subspan(used, take), mono_.data());
    const std::size_t base = signal->size();
    signal->resize(base + frames);
    filter(mono_.data(), signal->data() + base, frames);
    frames_ += static_cast<std::int64_t>(frames);
    used += take;
  }
}

void signal_path::prepare_end(std::vector<std::int32_t>* signal) {
  signal->clear();
  if (!started_) start(signal);
}

void signal_path::close(std::vector<unsigned char>* out) {
  place_edges(index_, true, out);
  fill_to(tape_samples_for(static_cast<std::uint64_t>(frames_), s_.sound_rate, s_.tape_rate), out);
  packer_.finish(out);
}

void signal_path::push(std::span<const std::int32_t> samples, std::vector<unsigned char>* out) {
  prepare(samples, &scratch_);
  decide(scratch_, out);
}

void signal_path::finish(std::vector<unsigned char>* out) {
  prepare_end(&scratch_);
  decide(scratch_, out);
  close(out);
}

}  // namespace decode
