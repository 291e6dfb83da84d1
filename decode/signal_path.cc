#include "decode/signal_path.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numeric>
#include <utility>

#include "decode/filters.h"
#include "decode/hiss.h"
#include "decode/smoothing.h"

namespace decode {

namespace {

// 128-bit unsigned integers for exact time arithmetic (GCC and Clang on
// every 64-bit target this project builds for).
__extension__ typedef unsigned __int128 wide;

// The working signal's full scale: samples are shifted down by 8 bits.
constexpr double kFullScale = 8388608.0;
// Frames decided at a time after the look-ahead.
constexpr std::size_t kBlockFrames = 4096;
// Most bytes the held look-ahead may take.
constexpr std::int64_t kLookAheadBytes = 4 << 20;
// The pause gate: a segment's share of a second, the segments of a window
// whose shape is measured, how far (in segments) a block counts as near,
// the smallest bimodality coefficient of a block, the quietest block's RMS
// in dBFS, and the energy window's half width in seconds.
constexpr std::int64_t kSegmentsASecond = 100;
constexpr int kShapeHalf = 2;
constexpr int kNear = 3;
constexpr double kBlockShape = 0.5;
constexpr double kQuietestDb = -66;
constexpr double kEnergyHalf = 0.0015;
// Hiss measured at most this share of the signal's power (40 dB below it;
// band-limited hiss measures up to 8 dB less than it is) is none:
// the recording is clean, and neither smoothed nor high-passed (a flat
// level then never sags toward the midpoint; the tracked levels follow
// DC).
constexpr double kCleanShare = 0.0001;
// The lowest measured noise floor, dBFS.
constexpr double kLowestFloorDb = -72;
// The most samples of half a stretch whose smoothing's width is measured.
constexpr std::int64_t kLongestHalf = std::int64_t{1} << 17;
// Stream bytes after which a long stretch spills them.
constexpr std::size_t kSpillBytes = 256 << 10;
// Samples written by one fill step at most: 256 KiB of stream.
constexpr std::uint64_t kFillStep = std::uint64_t{2} << 20;

// ceil(a / b) for b > 0.
std::uint64_t ceil_div(wide a, wide b) { return static_cast<std::uint64_t>((a + b - 1) / b); }

// `v` sign-adjusted to the level held: itself for high (mask 0), negated
// for low (mask -1).
inline std::int32_t toward(std::int32_t v, std::int32_t mask) { return (v ^ mask) - mask; }

using moments = signal_path::moments;

void add(moments* m, const moments& o) {
  m->n += o.n;
  m->s1 += o.s1;
  m->s2 += o.s2;
  m->s3 += o.s3;
  m->s4 += o.s4;
}

// The moments of every second sample of y[0 .. n) (enough for the shape
// of a window, at half the work), in two interleaved sums.
moments moments_of(const std::int32_t* y, std::size_t n) {
  double a1 = 0, a2 = 0, a3 = 0, a4 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const auto v = static_cast<double>(y[i]);
    const auto w = static_cast<double>(y[i + 2]);
    const double v2 = v * v;
    const double w2 = w * w;
    a1 += v;
    a2 += v2;
    a3 += v2 * v;
    a4 += v2 * v2;
    b1 += w;
    b2 += w2;
    b3 += w2 * w;
    b4 += w2 * w2;
  }
  moments m{static_cast<double>(i / 2), a1 + b1, a2 + b2, a3 + b3, a4 + b4};
  for (; i < n; i += 2) {
    const auto v = static_cast<double>(y[i]);
    const double v2 = v * v;
    m.n += 1;
    m.s1 += v;
    m.s2 += v2;
    m.s3 += v2 * v;
    m.s4 += v2 * v2;
  }
  return m;
}

// The central second moment (the variance).
double spread(const moments& m) {
  if (m.n <= 0) return 0;
  const double mu = m.s1 / m.n;
  return std::max(0.0, m.s2 / m.n - mu * mu);
}

// The bimodality coefficient (m3^2 + m2^3) / (m4 m2): 1 for two levels,
// 1/3 for Gaussian noise; 0 for a constant.
double shape(const moments& m) {
  if (m.n <= 0) return 0;
  const double mu = m.s1 / m.n;
  const double e2 = m.s2 / m.n, e3 = m.s3 / m.n, e4 = m.s4 / m.n;
  const double m2 = e2 - mu * mu;
  const double m3 = e3 - 3 * mu * e2 + 2 * mu * mu * mu;
  const double m4 = e4 - 4 * mu * e3 + 6 * mu * mu * e2 - 3 * mu * mu * mu * mu;
  if (m2 <= 1e-9 * e2 || m2 <= 0 || m4 <= 0) return 0;
  return std::min(1.0, (m3 * m3 + m2 * m2 * m2) / (m4 * m2));
}

// The centred moving average of width w (odd) of `x`, the ends extended.
std::vector<std::int32_t> moving_average(const std::vector<std::int32_t>& x, int w) {
  if (w <= 1 || x.empty()) return x;
  const auto n = static_cast<std::int64_t>(x.size());
  const std::int64_t h = w / 2;
  auto get = [&](std::int64_t i) {
    return std::int64_t{x[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, n - 1))]};
  };
  std::vector<std::int32_t> y(x.size());
  std::int64_t sum = 0;
  for (std::int64_t i = -h; i <= h; ++i) sum += get(i);
  for (std::int64_t i = 0; i < n; ++i) {
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(sum / w);
    sum += get(i + h + 1) - get(i - h);
  }
  return y;
}

// The bimodality coefficients of the windows (segment k and kShapeHalf each
// side) of the segments of `y`, and their variances.
struct window_figures {
  std::vector<double> shape, energy, own;  // own: the segment's variance alone
};
window_figures windows_of(const std::vector<std::int32_t>& y, std::int64_t segment) {
  const auto count =
      static_cast<std::size_t>((static_cast<std::int64_t>(y.size()) + segment - 1) / segment);
  std::vector<moments> m(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t from = k * static_cast<std::size_t>(segment);
    m[k] =
        moments_of(y.data() + from, std::min(static_cast<std::size_t>(segment), y.size() - from));
  }
  window_figures f;
  for (std::size_t k = 0; k < count; ++k) {
    moments w;
    for (std::size_t j = k >= kShapeHalf ? k - kShapeHalf : 0; j <= k + kShapeHalf && j < count;
         ++j)
      add(&w, m[j]);
    f.shape.push_back(shape(w));
    f.energy.push_back(spread(w));
    f.own.push_back(spread(m[k]));
  }
  return f;
}

// The centred moving average of width w (odd) of x[0 .. n) into *y, the
// ends extended (the sum scaled by a reciprocal: for measuring).
void smoothed_for_runs(const std::int32_t* x, std::size_t n, int w, std::vector<std::int32_t>* y) {
  y->resize(n);
  if (w <= 1 || n == 0) {
    std::copy(x, x + n, y->begin());
    return;
  }
  const auto size = static_cast<std::int64_t>(n);
  const std::int64_t h = w / 2;
  auto get = [&](std::int64_t i) {
    return std::int64_t{x[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, size - 1))]};
  };
  const std::int64_t reciprocal = std::llround(4294967296.0 / w);
  std::int32_t* out = y->data();
  std::int64_t sum = 0;
  for (std::int64_t i = -h; i <= h; ++i) sum += get(i);
  std::int64_t i = 0;
  for (; i < size && (i - h < 0 || i + h + 1 >= size); ++i) {
    out[i] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
    sum += get(i + h + 1) - get(i - h);
  }
  for (; i + h + 1 < size; ++i) {
    out[i] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
    sum += x[i + h + 1] - x[i - h];
  }
  for (; i < size; ++i) {
    out[i] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
    sum += get(i + h + 1) - get(i - h);
  }
}

// The lengths of the runs of `y` between its crossings of half the RMS
// either side of 0, inside the windows of `segment` samples that look like
// blocks (two levels, variance at least `quiet`).
std::vector<std::int64_t> runs_in_blocks(const std::vector<std::int32_t>& y, std::int64_t segment,
                                         double quiet) {
  const window_figures f = windows_of(y, segment);
  std::vector<std::int64_t> runs;
  int side = 0;
  std::int64_t last = -1;
  const auto size = static_cast<std::size_t>(segment);
  for (std::size_t k = 0; k < f.shape.size(); ++k) {
    if (f.shape[k] < kBlockShape || f.energy[k] < quiet) {
      side = 0;
      continue;
    }
    const double half = 0.5 * std::sqrt(f.energy[k]);
    for (std::size_t i = k * size; i < std::min(y.size(), (k + 1) * size); ++i) {
      const int now = y[i] > half ? 1 : y[i] < -half ? -1 : side;
      if (now != side && now != 0) {
        const auto n = static_cast<std::int64_t>(i);
        if (side != 0 && last >= 0) runs.push_back(n - last);
        last = n;
        side = now;
      }
    }
  }
  return runs;
}

// The largest odd number at most v, at least 1.
int odd_at_most(double v) {
  const int w = static_cast<int>(std::floor(v));
  return std::max(1, w % 2 == 0 ? w - 1 : w);
}

}  // namespace

std::int64_t default_look_ahead(const settings& s) {
  const std::int64_t eight_seconds = 8 * s.sound_rate;
  const std::int64_t most = kLookAheadBytes / (4 * std::int64_t{std::max(s.channels, 1)});
  return std::max<std::int64_t>(1, std::min(eight_seconds, most));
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
      packer_(s.order) {
  segment_ = std::max<std::int64_t>(16, s.sound_rate / kSegmentsASecond);
  reach_energy_ =
      std::max<std::int64_t>(2, std::llround(kEnergyHalf * static_cast<double>(s.sound_rate)));
  quiet_ = std::pow(std::pow(10.0, kQuietestDb / 20) * kFullScale, 2);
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
  // The channel whose look-ahead looks most like pulses: the share of its
  // windows that are blocks (hiss and silence have none); of those within
  // 0.1 of the best, the strongest.
  const auto ch = static_cast<std::size_t>(s_.channels);
  const std::size_t frames = held_.size() / ch;
  std::vector<double> score(ch, 0);
  std::vector<double> power(ch, 0);
  std::vector<std::int32_t> x(frames);
  for (std::size_t c = 0; c < ch; ++c) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < frames; ++i) sum += held_[i * ch + c] >> 8;
    const std::int64_t mean = frames > 0 ? sum / static_cast<std::int64_t>(frames) : 0;
    for (std::size_t i = 0; i < frames; ++i) {
      x[i] = static_cast<std::int32_t>((held_[i * ch + c] >> 8) - mean);
    }
    const window_figures f = windows_of(x, segment_);
    for (std::size_t k = 0; k < f.shape.size(); ++k) {
      score[c] += f.energy[k] >= quiet_ && f.shape[k] >= kBlockShape ? 1 : 0;
      power[c] += f.energy[k];
    }
    score[c] /= static_cast<double>(std::max<std::size_t>(1, f.shape.size()));
  }
  const double top = *std::max_element(score.begin(), score.end());
  int best = 0;
  for (std::size_t c = 0; c < ch; ++c) {
    if (score[c] >= top - 0.1 && (score[static_cast<std::size_t>(best)] < top - 0.1 ||
                                  power[c] > power[static_cast<std::size_t>(best)])) {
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

std::vector<std::int32_t> signal_path::highpass_look_ahead(const std::vector<std::int32_t>& mono) {
  std::int64_t sum = 0;
  for (const std::int32_t v : mono) sum += v;
  const std::int64_t mean = mono.empty() ? 0 : sum / static_cast<std::int64_t>(mono.size());
  coefs_ = make_filter_coefs(clean_ ? 0 : s_.highpass_hz, s_.lowpass_hz,
                             static_cast<double>(s_.sound_rate));
  filter_ = filter_state{};
  filter_.dc = mean * 65536;
  std::vector<std::int32_t> hp(mono.size());
  if (s_.lowpass_hz > 0) {
    filter_block<true>(filter_, coefs_, mono.data(), hp.data(), mono.size());
  } else {
    filter_block<false>(filter_, coefs_, mono.data(), hp.data(), mono.size());
  }
  return hp;
}

int signal_path::measure_smoothing(const std::vector<std::int32_t>& hp, std::int64_t* shortest,
                                   int* measuring) const {
  // Hiss in the pauses less than 18 dB below the blocks' signal calls for
  // smoothing; else none.
  {
    const window_figures f = windows_of(hp, segment_);
    const std::size_t count = f.shape.size();
    std::vector<double> blocks;
    std::vector<double> pauses;
    for (std::size_t k = 0; k < count; ++k) {
      bool near = false;
      for (std::size_t j = k >= kNear ? k - kNear : 0; j <= k + kNear && j < count; ++j) {
        near = near || (f.shape[j] >= kBlockShape && f.energy[j] >= quiet_);
      }
      if (f.shape[k] >= kBlockShape && f.energy[k] >= quiet_) {
        blocks.push_back(f.energy[k]);
      } else if (!near) {
        pauses.push_back(f.energy[k]);
      }
    }
    if (blocks.empty()) return 1;
    if (pauses.empty()) {
      // No pause to measure the hiss in: the hiss under the blocks
      // (hiss.h) against the same 18 dB.
      if (hiss_ * 63 < 1) return 1;
      pauses.push_back(1);
      blocks.assign(1, 63);
    }
    std::nth_element(blocks.begin(),
                     blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2), blocks.end());
    std::nth_element(pauses.begin(),
                     pauses.begin() + static_cast<std::ptrdiff_t>(pauses.size() / 2), pauses.end());
    if (pauses[pauses.size() / 2] * 63 < blocks[blocks.size() / 2]) return 1;
  }
  // The width whose windows look most like two levels (the tenth best of
  // the windows above the quietest level; smoothing takes hiss away until
  // it starts to round the pulses off) finds the pulses to measure.
  const double scale = static_cast<double>(s_.sound_rate) / 44100;
  const int most = odd_at_most(21 * scale);
  double best = -1;
  int chosen = 1;
  for (int w = 1; w <= most; w += 2) {
    const window_figures f = windows_of(moving_average(hp, w), segment_);
    std::vector<double> shapes;
    for (std::size_t k = 0; k < f.shape.size(); ++k) {
      if (f.energy[k] >= quiet_) shapes.push_back(f.shape[k]);
    }
    if (shapes.empty()) return 1;
    const auto at = static_cast<std::ptrdiff_t>(shapes.size() * 9 / 10);
    std::nth_element(shapes.begin(), shapes.begin() + at, shapes.end());
    const double value = shapes[static_cast<std::size_t>(at)];
    if (value > best + 0.01) {
      best = value;
      chosen = w;
    }
  }
  if (best < kBlockShape) return 1;
  // Then 0.7 times the shortest pulse (smoothing.h): the runs between the
  // crossings of half the RMS either side, inside blocks.
  *measuring = chosen;
  std::vector<std::int64_t> runs = runs_in_blocks(moving_average(hp, chosen), segment_, quiet_);
  if (runs.size() < smoothing::kFewestRuns) return chosen;
  // Hiss that smoothing helps against at all is best smoothed as much as
  // the pulses allow.
  *shortest = smoothing::shortest_pulse(std::move(runs));
  return smoothing::width_for(*shortest);
}

bool signal_path::measure_levels(const std::vector<std::int32_t>& y,
                                 const std::vector<std::int32_t>& raw) {
  const window_figures f = windows_of(y, segment_);
  const std::size_t count = f.shape.size();
  std::vector<bool> block(count);
  std::size_t first_block = count;
  for (std::size_t k = 0; k < count; ++k) {
    block[k] = (clean_ || f.shape[k] >= kBlockShape) && f.energy[k] >= quiet_;
    if (block[k] && first_block == count) first_block = k;
  }

  // The noise floor: twice the RMS of the windows far from any block.
  double measured = 0;
  {
    std::vector<double> quiet;
    for (std::size_t k = 0; k < count; ++k) {
      bool near = false;
      for (std::size_t j = k >= kNear ? k - kNear : 0; j <= k + kNear && j < count; ++j) {
        near = near || block[j];
      }
      if (!near) quiet.push_back(f.energy[k]);
    }
    double noise = 0;
    if (!quiet.empty()) {
      const auto mid = static_cast<std::ptrdiff_t>(quiet.size() / 2);
      std::nth_element(quiet.begin(), quiet.begin() + mid, quiet.end());
      noise = std::sqrt(quiet[static_cast<std::size_t>(mid)]);
    }
    const double lowest = std::pow(10.0, kLowestFloorDb / 20) * kFullScale;
    measured = std::min(std::max(2 * noise, lowest), 16777216.0);
    // The trigger's floor: as far as white hiss would step in the same
    // segments before smoothing (hiss.h), if that is less. Hiss in the
    // signal's band holds as much power as white hiss but moves slowly, so
    // it swings no level back and forth across the midpoint at an edge; a
    // floor of its whole power would only keep the block's weaker pulses
    // from turning the level.
    std::vector<double> steps;
    for (std::size_t k = 0; k < count; ++k) {
      bool near = false;
      for (std::size_t j = k >= kNear ? k - kNear : 0; j <= k + kNear && j < count; ++j) {
        near = near || block[j];
      }
      const std::size_t from = k * static_cast<std::size_t>(segment_);
      if (near || from >= raw.size()) continue;
      const std::size_t size = std::min(static_cast<std::size_t>(segment_), raw.size() - from);
      steps.push_back(step_power(std::span<const std::int32_t>(raw.data() + from, size)));
    }
    trigger_floor_ = static_cast<std::int32_t>(measured);
    if (!steps.empty()) {
      const auto mid = static_cast<std::ptrdiff_t>(steps.size() / 2);
      std::nth_element(steps.begin(), steps.begin() + mid, steps.end());
      const double by_steps = std::max(2 * std::sqrt(steps[static_cast<std::size_t>(mid)]), lowest);
      trigger_floor_ = static_cast<std::int32_t>(std::min(measured, by_steps));
    }
  }
  if (s_.noise_floor_db) {
    floor_ = static_cast<std::int32_t>(std::clamp(
        std::llround(std::pow(10.0, *s_.noise_floor_db / 20) * kFullScale), 1LL, 1LL << 24));
    trigger_floor_ = floor_;
  } else {
    floor_ = static_cast<std::int32_t>(measured);
    stats_.floor_measured = true;
  }
  stats_.noise_floor = floor_;
  // If the look-ahead has no block, a window this loud is one whatever its
  // shape: a burst shorter than a window, or a lone pulse, amid hiss or
  // silence (its RMS twice the measured floor, four times the hiss).
  const bool shaped = first_block < count;
  if (!shaped) {
    loud_ = std::max(quiet_, 4 * measured * measured);
    for (std::size_t k = 0; k < count; ++k) {
      if (f.energy[k] >= loud_) {
        block[k] = true;
        first_block = std::min(first_block, k);
      }
    }
  }

  // The level: the peaks and troughs of the segments in blocks, their
  // median (of all segments, if none is in a block, the third highest and
  // third lowest, so that a click or two do not count).
  std::vector<std::int32_t> highs;
  std::vector<std::int32_t> lows;
  // The levels the pulses keep (their mean either side of the midpoint),
  // which a signal that overshoots its steps only peaks beyond.
  std::vector<std::int32_t> plateau_highs;
  std::vector<std::int32_t> plateau_lows;
  for (int pass = 0; pass < 2 && highs.empty(); ++pass) {
    for (std::size_t k = 0; k < count; ++k) {
      // A segment of hiss beside a burst shorter than the window is no
      // part of it.
      if (pass == 0 && (!block[k] || f.own[k] < 0.5 * f.energy[k])) continue;
      const std::size_t from = k * static_cast<std::size_t>(segment_);
      const std::size_t to = std::min(y.size(), from + static_cast<std::size_t>(segment_));
      highs.push_back(*std::max_element(y.begin() + static_cast<std::ptrdiff_t>(from),
                                        y.begin() + static_cast<std::ptrdiff_t>(to)));
      lows.push_back(*std::min_element(y.begin() + static_cast<std::ptrdiff_t>(from),
                                       y.begin() + static_cast<std::ptrdiff_t>(to)));
      std::int64_t sums[2] = {0, 0};
      std::int64_t counts[2] = {0, 0};
      for (std::size_t i = from; i < to; ++i) {
        sums[y[i] < 0 ? 1 : 0] += y[i];
        ++counts[y[i] < 0 ? 1 : 0];
      }
      plateau_highs.push_back(static_cast<std::int32_t>(counts[0] > 0 ? sums[0] / counts[0] : 0));
      plateau_lows.push_back(static_cast<std::int32_t>(counts[1] > 0 ? sums[1] / counts[1] : 0));
    }
  }
  if (!highs.empty()) {
    // In blocks, the median; in loud windows (which may hold hiss alone
    // beside a short burst), the highest and lowest; else the third highest
    // and lowest.
    const std::size_t rank = shaped                ? highs.size() / 2
                             : first_block < count ? 0
                                                   : std::min<std::size_t>(2, highs.size() - 1);
    std::nth_element(highs.begin(), highs.begin() + static_cast<std::ptrdiff_t>(rank), highs.end(),
                     std::greater<>());
    std::nth_element(lows.begin(), lows.begin() + static_cast<std::ptrdiff_t>(rank), lows.end());
    high_ = std::max(highs[rank], 0);
    low_ = std::min(lows[rank], 0);
    std::nth_element(plateau_highs.begin(),
                     plateau_highs.begin() + static_cast<std::ptrdiff_t>(rank), plateau_highs.end(),
                     std::greater<>());
    std::nth_element(plateau_lows.begin(), plateau_lows.begin() + static_cast<std::ptrdiff_t>(rank),
                     plateau_lows.end());
    plateau_high_ = std::clamp(plateau_highs[rank], 0, high_);
    plateau_low_ = std::clamp(plateau_lows[rank], low_, 0);
  }

  // The level before the first edge, from where the gate first opens: the
  // side of the first swing past the threshold if the signal got there
  // without crossing the midpoint (a stream that begins with it), else the
  // other side.
  std::size_t from = 0;
  if (first_block < count) {
    const std::size_t k0 = first_block >= kShapeHalf ? first_block - kShapeHalf : 0;
    const double need = 0.5 * f.energy[first_block];
    const auto r = static_cast<std::size_t>(reach_energy_);
    for (std::size_t n = k0 * static_cast<std::size_t>(segment_); n < y.size(); ++n) {
      double e = 0;
      const std::size_t lo = n >= r ? n - r : 0;
      const std::size_t hi = std::min(y.size(), n + r + 1);
      for (std::size_t j = lo; j < hi; ++j) e += static_cast<double>(y[j]) * y[j];
      if (e >= need * static_cast<double>(2 * r + 1)) {
        from = n;
        break;
      }
    }
  }
  const std::int32_t mid = static_cast<std::int32_t>((std::int64_t{high_} + low_) >> 1);
  const std::int64_t amplitude = std::max<std::int64_t>(0, (std::int64_t{high_} - low_) >> 1);
  const std::int64_t swing = std::max<std::int64_t>((amplitude * hysteresis_q_) >> 16, floor_);
  // A signal held at one value before the swing (silence, or a constant
  // level the high-pass took away: eight samples in a row within 1/256 of
  // the level, which hiss never is) leaves the other side, as after a
  // pause.
  bool above_seen = false;
  bool below_seen = false;
  bool held_seen = false;
  int flat = 0;  // samples in a row that stayed put
  mask_ = -1;
  for (std::size_t i = from; i < y.size(); ++i) {
    if (y[i] > mid + swing) {
      mask_ = below_seen || held_seen ? -1 : 0;
      break;
    }
    if (y[i] < mid - swing) {
      mask_ = above_seen || held_seen ? 0 : -1;
      break;
    }
    flat = i > from && std::abs(std::int64_t{y[i]} - y[i - 1]) <= amplitude >> 8 ? flat + 1 : 0;
    held_seen = held_seen || flat >= 8;
    above_seen = above_seen || y[i] > mid;
    below_seen = below_seen || y[i] < mid;
  }
  peak_ = toward(mid, mask_);
  out_level_ = mask_ == 0 ? 1 : 0;
  peak_high_ = high_;
  peak_low_ = low_;
  peak_amplitude_ = static_cast<std::int32_t>(amplitude);
  set_threshold();
  return first_block < count;
}

void signal_path::measure_at_first_block(std::int64_t n) {
  measured_ = true;
  // The stretch before n (the level held so far) and all that is known
  // after it.
  const std::int64_t from = std::max(sig_first_, n - kNear * segment_);
  const std::int64_t end = smoothed_end();
  const std::vector<std::int32_t> y(view_->begin() + (from - sig_first_),
                                    view_->begin() + (end - sig_first_));
  const std::vector<std::int32_t> unsmoothed(sig_.begin() + (from - sig_first_),
                                             sig_.begin() + (end - sig_first_));
  if (!measure_levels(y, unsmoothed)) return;
  // Before n the signal held one level, whatever its value after the
  // high-pass: the first swing away from that value past the threshold
  // leaves it.
  std::int64_t before = 0;
  for (std::int64_t j = from; j < n; ++j) before += at(j);
  const std::int64_t held = n > from ? before / (n - from) : at(n);
  const std::int64_t amplitude = std::max<std::int64_t>(0, (std::int64_t{high_} - low_) >> 1);
  const std::int64_t swing = std::max<std::int64_t>((amplitude * hysteresis_q_) >> 16, floor_);
  for (std::int64_t j = n; j < end; ++j) {
    if (at(j) > held + swing) {
      mask_ = -1;
      break;
    }
    if (at(j) < held - swing) {
      mask_ = 0;
      break;
    }
  }
  peak_ = toward(static_cast<std::int32_t>((std::int64_t{high_} + low_) >> 1), mask_);
  out_level_ = mask_ == 0 ? 1 : 0;
}

void signal_path::start(std::vector<std::int32_t>* signal) {
  started_ = true;
  chosen_ = pick_channel();
  // The held frames become the mono signal in place: frame i is read
  // before mono sample i, at or before its place, is written.
  const std::size_t n = held_.size() / static_cast<std::size_t>(s_.channels);
  take_mono(held_, held_.data());
  held_.resize(n);
  hiss_ = s_.smoothing == 0 ? hiss_share(held_, segment_, quiet_) : 0;
  clean_ = s_.smoothing == 0 && hiss_ < kCleanShare;
  const std::vector<std::int32_t> hp = highpass_look_ahead(held_);
  std::vector<std::int32_t>().swap(held_);
  std::int64_t shortest = 0;
  width_ = s_.smoothing > 0 ? odd_at_most(s_.smoothing)
           : clean_         ? 1
                            : measure_smoothing(hp, &shortest, &measuring_);
  // Under hiss, a pulse shorter than half the shortest is a glitch.
  glitch_ = width_ > 1 ? std::max<std::int64_t>(shortest, width_) / 2 : 0;
  // The look-ahead's width holds for it; a measured one then follows the
  // signal stretch by stretch.
  widths_.set(0, width_, glitch_);
  follow_ = s_.smoothing == 0 && width_ > 1;
  stretch_next_ = static_cast<std::int64_t>(hp.size());
  stats_.smoothing = width_;
  stats_.smoothing_least = width_;
  stats_.smoothing_most = width_;
  measured_ = measure_levels(moving_average(hp, width_), hp);

  view_ = width_ > 1 ? &smo_ : &sig_;
  signal->insert(signal->end(), hp.begin(), hp.end());
}

void signal_path::filter(const std::int32_t* in, std::size_t n, std::vector<std::int32_t>* out) {
  const std::size_t base = out->size();
  out->resize(base + n);
  if (s_.lowpass_hz > 0) {
    filter_block<true>(filter_, coefs_, in, out->data() + base, n);
  } else {
    filter_block<false>(filter_, coefs_, in, out->data() + base, n);
  }
}

void signal_path::prepare(std::span<const std::int32_t> samples, std::vector<std::int32_t>* signal,
                          std::vector<segment_moments>* segments) {
  signal->clear();
  if (segments != nullptr) segments->clear();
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
    filter(mono_.data(), frames, signal);
    frames_ += static_cast<std::int64_t>(frames);
    used += take;
  }
  note_loudest(*signal);
  if (segments != nullptr) measure_segments(*signal, false, segments);
}

void signal_path::prepare_end(std::vector<std::int32_t>* signal,
                              std::vector<segment_moments>* segments) {
  signal->clear();
  if (segments != nullptr) segments->clear();
  if (!started_) start(signal);
  note_loudest(*signal);
  if (segments != nullptr) measure_segments(*signal, true, segments);
}

void signal_path::measure_segments(const std::vector<std::int32_t>& signal, bool end,
                                   std::vector<segment_moments>* segments) {
  // The deciding half measures the smoothed signal, which is made there.
  if (width_ > 1) return;
  const auto size = static_cast<std::size_t>(segment_);
  auto measure = [&](const std::int32_t* y, std::size_t n) {
    segments->push_back(segment_moments{segments_measured_, moments_of(y, n)});
    ++segments_measured_;
  };
  std::size_t i = 0;
  if (!segment_tail_.empty()) {
    i = std::min(size - segment_tail_.size(), signal.size());
    segment_tail_.insert(segment_tail_.end(), signal.begin(),
                         signal.begin() + static_cast<std::ptrdiff_t>(i));
    if (segment_tail_.size() < size) {
      if (end) {
        measure(segment_tail_.data(), segment_tail_.size());
        segment_tail_.clear();
      }
      return;
    }
    measure(segment_tail_.data(), size);
    segment_tail_.clear();
  }
  for (; i + size <= signal.size(); i += size) measure(signal.data() + i, size);
  if (i == signal.size()) return;
  if (end) {
    measure(signal.data() + i, signal.size() - i);
  } else {
    segment_tail_.assign(signal.begin() + static_cast<std::ptrdiff_t>(i), signal.end());
  }
}

void signal_path::note_loudest(const std::vector<std::int32_t>& signal) {
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  for (const std::int32_t v : signal) {
    top = std::max(top, v);
    bottom = std::min(bottom, v);
  }
  loudest_ = std::max({loudest_, std::int64_t{top}, -std::int64_t{bottom}});
}

void signal_path::set_threshold() {
  const std::int64_t mid = (std::int64_t{high_} + low_) >> 1;
  const std::int64_t amplitude = std::max<std::int64_t>(0, (std::int64_t{high_} - low_) >> 1);
  std::int64_t swing = std::max<std::int64_t>((amplitude * hysteresis_q_) >> 16, trigger_floor_);
  // The first change after a pause must pass the midpoint by 90% of the
  // level the pulses keep (a block's first pulse after a pause swings
  // further than the rest), or by three times the noise floor if that is
  // less: hiss just before a block makes no edge, and in a quiet pause a
  // first swing that the high-pass weakened still does. Not of the level
  // by peaks, which steps that overshoot reach alone.
  if (entry_) {
    const std::int64_t kept =
        std::clamp<std::int64_t>((std::int64_t{plateau_high_} - plateau_low_) >> 1, 0, amplitude);
    swing = std::max(swing, std::min(kept * 9 / 10, 3 * std::int64_t{floor_}));
  }
  const std::int64_t toward_mid = mask_ == 0 ? mid : -mid;
  fire_ =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(toward_mid - swing, -(1 << 28), 1 << 28));
  // A run that begins far from the midpoint (the first pulses after a
  // pause through a deck's coupling) may also end by falling this far
  // from its peak (the level by peaks: those of hiss included); never less
  // than a swing across the noise floor.
  const std::int64_t by_peaks =
      std::max<std::int64_t>(amplitude, (amplitude + peak_amplitude_) / 2);
  reach_ = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(by_peaks + swing, 2 * std::int64_t{floor_}), 1 << 28));
  amplitude_ = static_cast<std::int32_t>(std::min<std::int64_t>(amplitude, 1 << 28));
  mid_ = static_cast<std::int32_t>(mid);
  swing_ = static_cast<std::int32_t>(std::min<std::int64_t>(swing, 1 << 28));
}

void signal_path::decide(std::span<const std::int32_t> signal,
                         std::span<const segment_moments> segments,
                         std::vector<unsigned char>* out) {
  if (given_used_ == given_.size()) {
    given_.clear();
    given_used_ = 0;
  }
  given_.insert(given_.end(), segments.begin(), segments.end());
  // In steps of kBlockFrames samples, counted from the first: the rest
  // waits for the next piece.
  std::size_t i = 0;
  if (!pending_.empty()) {
    i = std::min(signal.size(), kBlockFrames - pending_.size());
    pending_.insert(pending_.end(), signal.begin(),
                    signal.begin() + static_cast<std::ptrdiff_t>(i));
    if (pending_.size() < kBlockFrames) return;
    decide_step(pending_, out);
    pending_.clear();
  }
  for (; signal.size() - i >= kBlockFrames; i += kBlockFrames) {
    decide_step(signal.subspan(i, kBlockFrames), out);
  }
  pending_.assign(signal.begin() + static_cast<std::ptrdiff_t>(i), signal.end());
}

void signal_path::decide_step(std::span<const std::int32_t> signal,
                              std::vector<unsigned char>* out) {
  // What is no longer needed goes: the edges' and the gate's look back.
  std::int64_t needed = found_.empty() ? next_ : std::min(next_, found_.front().n);
  needed -= 2 * window_ + width_ + reach_energy_ + 2;
  // ... and a tone's last run, which may end where the gate closes.
  needed = std::min(needed, std::max(run_start_, next_ - tone_reach()) - 1);
  if (needed - sig_first_ > static_cast<std::int64_t>(4 * kBlockFrames)) {
    const std::int64_t drop = needed - sig_first_;
    sig_.erase(sig_.begin(), sig_.begin() + static_cast<std::ptrdiff_t>(drop));
    if (width_ > 1) smo_.erase(smo_.begin(), smo_.begin() + static_cast<std::ptrdiff_t>(drop));
    sig_first_ += drop;
    widths_.forget_before(sig_first_);
  }
  sig_.insert(sig_.end(), signal.begin(), signal.end());
  extend_smoothed(false);
  run(false, out);
}

void signal_path::measure_stretches(bool end) {
  if (!follow_) return;
  const std::int64_t received = sig_first_ + static_cast<std::int64_t>(sig_.size());
  // A stretch is two halves of a second; it is measured over them and the
  // half after, whose runs the next stretch takes again.
  // (At most 2^17 samples, so that what waits for its width stays small
  // at any rate.)
  const std::int64_t half = std::clamp<std::int64_t>(s_.sound_rate / 2, 1, kLongestHalf);
  auto runs_of = [&](std::int64_t from) {
    const std::int64_t to = std::min(received, from + half);
    if (to <= from) return std::vector<std::int64_t>{};
    smoothed_for_runs(sig_.data() + (from - sig_first_), static_cast<std::size_t>(to - from),
                      measuring_, &stretch_);
    return runs_in_blocks(stretch_, segment_, quiet_);
  };
  while (stretch_next_ + 3 * half <= received || (end && stretch_next_ < received)) {
    std::vector<std::int64_t> runs =
        carried_from_ == stretch_next_ ? std::move(carried_) : runs_of(stretch_next_);
    const std::vector<std::int64_t> second = runs_of(stretch_next_ + half);
    carried_ = runs_of(stretch_next_ + 2 * half);
    carried_from_ = stretch_next_ + 2 * half;
    runs.insert(runs.end(), second.begin(), second.end());
    runs.insert(runs.end(), carried_.begin(), carried_.end());
    const std::int64_t shortest = smoothing::shortest_pulse(std::move(runs));
    if (shortest > 0) {
      const int w = smoothing::width_for(shortest);
      widths_.set(stretch_next_, w, std::max<std::int64_t>(shortest, w) / 2);
    }
    stretch_next_ += 2 * half;
  }
  stats_.smoothing_least = widths_.least();
  stats_.smoothing_most = widths_.most();
}

void signal_path::extend_smoothed(bool end) {
  if (width_ <= 1) return;
  const std::int64_t received = sig_first_ + static_cast<std::int64_t>(sig_.size());
  if (received == 0) return;
  measure_stretches(end);
  // The raw signal with its ends held beyond them.
  auto raw = [&](std::int64_t j) {
    return std::int64_t{
        sig_[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, received - 1) - sig_first_)]};
  };
  // Samples whose width is known: those of the stretches measured.
  const std::int64_t known = end || !follow_ ? received : std::min(received, stretch_next_);
  std::int64_t n = smoothed_end();
  while (n < known) {
    const int w = widths_.width_at(n);
    const std::int64_t h = w / 2;
    const std::int64_t limit =
        std::min({end ? received : received - h, known, widths_.next_change(n)});
    if (n >= limit) break;
    const std::int64_t reciprocal = std::llround(4294967296.0 / w);
    if (n == 0 || w != smo_width_) {
      // A new width: the sum begins again.
      smo_sum_ = 0;
      for (std::int64_t j = n - h; j <= n + h; ++j) smo_sum_ += raw(j);
      smo_width_ = w;
    } else {
      smo_sum_ += raw(n + h) - raw(n - h - 1);
    }
    smo_.push_back(static_cast<std::int32_t>((smo_sum_ * reciprocal) >> 32));
    ++n;
    // Inside, without the checks at the ends.
    const std::int64_t inner = std::min(limit, received - h);
    if (n < inner && n - h - 1 >= 0) {
      const std::int32_t* x = sig_.data() - sig_first_;
      std::int64_t sum = smo_sum_;
      const auto base = smo_.size();
      smo_.resize(base + static_cast<std::size_t>(inner - n));
      std::int32_t* y = smo_.data() + base - n;
      for (; n < inner; ++n) {
        sum += x[n + h] - x[n - h - 1];
        y[n] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
      }
      smo_sum_ = sum;
    }
    for (; n < limit; ++n) {
      smo_sum_ += raw(n + h) - raw(n - h - 1);
      smo_.push_back(static_cast<std::int32_t>((smo_sum_ * reciprocal) >> 32));
    }
  }
}

void signal_path::update_segments(bool end) {
  const std::int64_t received = smoothed_end();
  auto seg = [&](std::int64_t k) -> segment& {
    return segs_[static_cast<std::size_t>(k - seg_first_)];
  };
  for (;;) {
    const std::int64_t from = segs_summed_ * segment_;
    std::int64_t to = from + segment_;
    if (to > received) {
      if (!end || from >= received) break;
      to = received;
    }
    while (given_used_ < given_.size() && given_[given_used_].index < segs_summed_) ++given_used_;
    if (given_used_ < given_.size() && given_[given_used_].index == segs_summed_) {
      segs_.push_back(segment{given_[given_used_++].m});
    } else {
      segs_.push_back(segment{
          moments_of(view_->data() + (from - sig_first_), static_cast<std::size_t>(to - from))});
    }
    ++segs_summed_;
  }
  while (segs_marked_ < segs_summed_ && (end || segs_marked_ + kShapeHalf < segs_summed_)) {
    const std::int64_t k = segs_marked_;
    moments w;
    for (std::int64_t j = std::max(seg_first_, k - kShapeHalf);
         j <= k + kShapeHalf && j < segs_summed_; ++j) {
      add(&w, seg(j).m);
    }
    seg(k).window_energy = spread(w);
    // Without hiss, any swing above the quietest level is signal, whatever
    // its shape (a high-pass's spikes are not two levels).
    seg(k).shaped = (clean_ || shape(w) >= kBlockShape) && seg(k).window_energy >= quiet_;
    seg(k).block = seg(k).shaped || seg(k).window_energy >= loud_;
    ++segs_marked_;
  }
  while (segs_near_ < segs_marked_ && (end || segs_near_ + kNear < segs_marked_)) {
    const std::int64_t k = segs_near_;
    double near = 0;
    for (std::int64_t j = std::max(seg_first_, k - kNear); j <= k + kNear && j < segs_marked_;
         ++j) {
      if (seg(j).block) near = std::max(near, seg(j).window_energy);
    }
    seg(k).near = near;
    ++segs_near_;
  }
  // Segments before those the next samples' windows reach go.
  const std::int64_t keep = next_ / segment_ - kNear - kShapeHalf - 1;
  while (seg_first_ < keep && !segs_.empty()) {
    segs_.pop_front();
    ++seg_first_;
  }
}

void signal_path::run(bool end, std::vector<unsigned char>* out) {
  update_segments(end);
  const std::int64_t received = smoothed_end();
  std::int64_t ready = std::min(segs_near_ * segment_, received);
  if (!end) ready = std::min(ready, received - reach_energy_ - 2 * window_ - 2);
  while (next_ < ready) {
    const std::int64_t k = next_ / segment_;
    const std::int64_t to = std::min(ready, (k + 1) * segment_);
    if (s_.observer != nullptr) {
      trigger_segment<true>(next_, to, k, out);
    } else {
      trigger_segment<false>(next_, to, k, out);
    }
    next_ = to;
  }
  // Until a block is seen the level held from the start is unknown.
  if (end || !measured_) return;
  place_edges(next_, false, out);
  // The tape is known up to the earliest instant an edge still to come
  // may take.
  const std::int64_t safe = undecided_from();
  if (safe > 0) {
    fill_to(tape_samples_for(static_cast<std::uint64_t>(safe), s_.sound_rate, s_.tape_rate), out);
  }
}

std::int64_t signal_path::tone_reach() const { return (kNear + kShapeHalf + 2) * segment_; }

std::int64_t signal_path::undecided_from() const {
  // A found edge's crossing, or the first after a pause, may lie a window,
  // the smoothing and the gate's reach before the sample that fires it.
  std::int64_t from = (found_.empty() ? next_ : std::min(next_, found_.front().n)) - window_ -
                      width_ - reach_energy_ - 2;
  // Where the gate closes after a tone, its last half-cycle may end with
  // an edge from the start of the run held now.
  if (open_ && !entry_) from = std::min(from, std::max(run_start_, next_ - tone_reach()));
  return from;
}

template <bool kObserved>
void signal_path::trigger_segment(std::int64_t from, std::int64_t to, std::int64_t k,
                                  std::vector<unsigned char>* out) {
  if (from == k * segment_) recover_levels(k);
  const segment& sg = segs_[static_cast<std::size_t>(k - seg_first_)];
  const std::int64_t received = smoothed_end();
  if (sg.near <= 0) {
    // No block near: the whole stretch is a pause.
    if (open_) gate_change(from, false, out);
    if constexpr (kObserved) {
      for (std::int64_t n = from; n < to; ++n) report(n);
    }
    return;
  }
  // The gate: the mean square over the samples within r of n that exist,
  // against half the nearby blocks', from running sums of squares (of the
  // samples at 1/64 of their scale).
  const std::int64_t r = reach_energy_;
  const std::int64_t lo = from - r;
  const std::int64_t hi = to + r + 1;
  auto is_shaped = [&](std::int64_t j) {
    return j >= seg_first_ && j < segs_marked_ &&
           segs_[static_cast<std::size_t>(j - seg_first_)].shaped;
  };
  // Inside a block, away from its ends: open throughout.
  const bool inside = is_shaped(k - 1) && is_shaped(k) && is_shaped(k + 1);
  if (inside) {
    if (!open_) reopen(from);
    trigger_open<kObserved>(from, to, out);
    return;
  }
  gate_.resize(static_cast<std::size_t>(to - from));
  squares_.resize(static_cast<std::size_t>(hi - lo + 1));
  squares_[0] = 0;
  for (std::int64_t j = lo; j < hi; ++j) {
    const std::int64_t v = j < 0 || j >= received ? 0 : at(j) >> 6;
    squares_[static_cast<std::size_t>(j - lo + 1)] =
        squares_[static_cast<std::size_t>(j - lo)] + v * v;
  }
  const double half = 0.5 * sg.near / 4096;
  for (std::int64_t n = from; n < to; ++n) {
    const auto count =
        static_cast<double>(std::min(n + r + 1, received) - std::max<std::int64_t>(n - r, 0));
    const std::int64_t energy = squares_[static_cast<std::size_t>(n + r + 1 - lo)] -
                                squares_[static_cast<std::size_t>(n - r - lo)];
    gate_[static_cast<std::size_t>(n - from)] = static_cast<double>(energy) >= half * count;
  }
  // Runs of one gate state: a change where one begins, the trigger
  // through those open. Where the gate would close, it stays open to the
  // block's last swing (keep_open).
  unsigned char* g = gate_.data();
  for (std::int64_t j = from; j < std::min(to, open_until_); ++j) g[j - from] = 1;
  std::int64_t n = from;
  while (n < to) {
    const unsigned char v = g[n - from];
    if (v == 0 && open_ && n > open_until_) {
      open_until_ = keep_open(n);
      for (std::int64_t j = n; j < std::min(to, open_until_); ++j) g[j - from] = 1;
      if (g[n - from] != 0) continue;
    }
    const std::int64_t end = std::find(g + (n - from), g + (to - from), v ^ 1) - g + from;
    if (v == 0) {
      if (open_) gate_change(n, false, out);
      if constexpr (kObserved) {
        for (std::int64_t j = n; j < end; ++j) report(j);
      }
    } else {
      if (!open_) reopen(n);
      trigger_open<kObserved>(n, end, out);
    }
    n = end;
  }
}

template <bool kObserved>
void signal_path::trigger_open(std::int64_t from, std::int64_t to,
                               std::vector<unsigned char>* out) {
  // The signal from `from`: no member is reloaded a sample, and only an
  // edge (rare) leaves the loop's registers.
  const std::int32_t* y = view_->data() + (from - sig_first_);
  std::int32_t mask = mask_;
  std::int32_t peak = peak_;
  std::int32_t fire = fire_;
  std::int32_t reach = reach_;
  std::int64_t run_sum = run_sum_;
  for (std::int64_t n = from; n < to; ++n) {
    const std::int32_t t = toward(y[n - from], mask);
    peak = std::max(peak, t);
    run_sum += t;
    const std::int32_t level = std::max(fire, peak - reach);
    if (t < level) [[unlikely]] {
      peak_ = peak;
      run_sum_ = run_sum;
      edge(n, t, level, out);
      run_sum = 0;
      mask = mask_;
      peak = peak_;
      fire = fire_;
      reach = reach_;
    }
    if constexpr (kObserved) {
      peak_ = peak;
      report(n);
    }
  }
  mask_ = mask;
  peak_ = peak;
  run_sum_ = run_sum;
}

void signal_path::report(std::int64_t n) {
  const float scale = 1.0f / 8388608.0f;
  const std::int32_t level = std::max(fire_, peak_ - reach_);
  // The one that turns the level is the trigger's; the other, unused
  // until then, is where it will be, never on the wrong side.
  const bool high = mask_ == 0;
  const std::int32_t low = high ? level : std::min(mid_ - swing_, -level);
  const std::int32_t top = high ? std::max(mid_ + swing_, level) : -level;
  const auto low_threshold = static_cast<float>(low) * scale;
  const auto high_threshold = static_cast<float>(top) * scale;
  s_.observer->frame(n, static_cast<float>(at(n)) * scale, low_threshold, high_threshold,
                     out_level_for_observer());
}

void signal_path::reopen(std::int64_t n) {
  // The run's sum goes on through the pause, as the trigger's loop has it.
  const std::int64_t sum = run_sum_;
  gate_change(n, true);
  run_sum_ = sum;
}

void signal_path::end_tone(std::int64_t n, std::vector<unsigned char>* out) {
  const std::int64_t run = last_run_;
  if (entry_ || run < 2 || n - run_start_ > tone_reach() || sig_first_ > run_start_) return;
  const std::int64_t mid = toward(mid_, mask_);
  const std::int64_t first = std::max(sig_first_, run_start_);
  // The return to the midpoint (to an eighth of the swing from it, as a
  // quiet pause may lie a hair above it), within one and a half of the
  // last run's length; the gate may close before it, under hiss.
  const std::int64_t back = mid + peak_amplitude_ / 8;
  const std::int64_t received = smoothed_end();
  std::int64_t j = first + 1;
  const std::int64_t last = std::min(received - 1, run_start_ + 3 * run / 2 + 1);
  while (j <= last && toward(at(j), mask_) >= back) ++j;
  if (j > last) return;
  // A tone's half-cycle curves down toward the midpoint: a quarter of the
  // run before the return the signal is below its value half way by an
  // eighth of the swing (a square holds its level), and half way it lies
  // above the straight line from the run's start to the return, less an
  // eighth of the swing (a high-passed step decays, below that line); the
  // eighths leave room for hiss. A run that returns within two samples
  // has no samples to show its shape by.
  if (j - first >= 3) {
    const std::int64_t quarter = std::max(first, j - std::max<std::int64_t>(1, (j - first) / 4));
    const std::int64_t middle = (first + j) / 2;
    if (toward(at(middle), mask_) - toward(at(quarter), mask_) <
        std::int64_t{peak_amplitude_} / 8) {
      return;
    }
    const std::int64_t chord =
        toward(at(first), mask_) + (toward(at(j), mask_) - toward(at(first), mask_)) *
                                       (middle - first) / std::max<std::int64_t>(1, j - first);
    if (toward(at(middle), mask_) < chord - peak_amplitude_ / 8) return;
  }
  // And it rises to its top after the sample that fired the run's edge,
  // or falls from there by more than a sixteenth of the swing within two
  // samples (a clipped step starts on its flat top, where that sample
  // already lies; a short half-cycle may peak on it, and round its top).
  const std::int64_t fired = std::max(sig_first_, run_start_ - 1);
  std::int64_t top = fired;
  for (std::int64_t k = fired + 1; k < j; ++k) {
    if (toward(at(k), mask_) > toward(at(top), mask_)) top = k;
  }
  const std::int64_t flat = toward(at(fired), mask_) - peak_amplitude_ / 16;
  if (top == fired && toward(at(fired + 1), mask_) >= flat &&
      toward(at(std::min(fired + 2, j)), mask_) >= flat) {
    return;
  }
  // Then it stays there: within the hysteresis of the midpoint, to where
  // the gate closed and for two runs' length.
  const std::int64_t quiet = std::min(received, std::max(n, j + 2 * run));
  for (std::int64_t k = j; k < quiet; ++k) {
    if (std::abs(toward(at(k), mask_) - mid) > swing_) return;
  }
  edge(j, toward(at(j), mask_), fire_, out, back);
}

std::int64_t signal_path::keep_open(std::int64_t n) const {
  // A block's last half-cycles may be weaker than its average (a tone's
  // higher frequency, which the head's band limit takes most from): the
  // energy around a sample falls below half the block's before the block
  // ends. Its signal goes on while it swings past the thresholds (and
  // clear of the hiss: twice the noise floor) again within two runs' length,
  // up to the gate's reach, after which the energy would hold none of it.
  const std::int64_t beyond = std::max<std::int64_t>(swing_, 2 * std::int64_t{floor_});
  const std::int64_t gap = 2 * last_run_ + 2;
  const std::int64_t last = std::min(smoothed_end() - 1, n + reach_energy_);
  std::int64_t swung = n - 1;  // the last sample past a threshold
  for (std::int64_t j = n; j <= last && j - swung <= gap; ++j) {
    if (std::abs(std::int64_t{at(j)} - mid_) > beyond) swung = j;
  }
  return swung + 1;
}

void signal_path::gate_change(std::int64_t n, bool open, std::vector<unsigned char>* out) {
  if (!open && open_ && out != nullptr) end_tone(n, out);
  open_ = open;
  if (!open) {
    closed_since_ = n;
    return;
  }
  if (n - closed_since_ >= 5 * segment_) {
    ++stats_.pauses;
    stats_.pause_frames += static_cast<std::uint64_t>(n - closed_since_);
  }
  if (!measured_) measure_at_first_block(n);
  entry_ = true;
  peak_ = toward(at(n), mask_);
  run_sum_ = 0;
  run_start_ = n;
  set_threshold();
}

// The fewest sound samples the run an edge ends, and the one before it,
// hold for their means to time the edge: a shorter run is mostly its
// slopes, and its mean says little of its level.
constexpr std::int64_t kFewestForMean = 8;

void signal_path::edge(std::int64_t n, std::int32_t t, std::int32_t level,
                       std::vector<unsigned char>* out, std::optional<std::int64_t> half) {
  // The swing's midpoint: the level just before the edge, less the
  // amplitude; under hiss (when smoothed), whose peaks would lift that
  // level, the tracked midpoint.
  std::int32_t before = INT32_MIN;
  // The first edge from a signal held flat (width 1): its swing is from
  // the value held, which may lie as far back as the gate's reach, to the
  // level it reaches, which only the samples after it tell (a step from
  // silence at the midpoint is half a swing).
  const bool entry = entry_ && width_ <= 1;
  // A run too short for its mean to time the edge peaks somewhere in it
  // (unsmoothed; smoothed, hiss would lift that peak):
  // a sine's half-cycle curves down to the edge from a peak that may lie
  // further back than a square's edge takes to rise.
  const std::int64_t short_run =
      !entry_ && widths_.width_at(n) <= 1 && n - run_start_ < 2 * kFewestForMean ? n - run_start_
                                                                                 : 0;
  const std::int64_t back =
      std::max(window_ + widths_.width_at(n), short_run) + (entry ? reach_energy_ : 0);
  for (std::int64_t j = std::max(sig_first_, n - back); j < n; ++j) {
    before = std::max(before, toward(at(j), mask_));
  }
  if (before == INT32_MIN) before = toward(at(n), mask_);
  const std::int64_t by_peak = half ? *half : std::int64_t{before} - peak_amplitude_;
  if (!half) half = midpoint_by_means(n, t);
  if (!half) half = by_peak;
  const found_edge e{n, mask_,   level,     entry ? std::int64_t{before} : *half, amplitude_, entry,
                     n, by_peak, run_start_};
  if (!found_.empty() && n - found_.back().n <= widths_.glitch_at(n)) {
    // Hiss crossed and came back: neither change counts.
    found_.pop_back();
    mask_ = ~mask_;
    peak_ = -t;
    set_threshold();
    return;
  }
  if (found_.empty() && t < e.half && glitch_ == 0 && !entry) {
    // The signal is past the midpoint already: the crossing lies behind,
    // and the edge can be placed now.
    place(e, n + 1, out);
  } else {
    found_.push_back(e);
  }

  // The run just ended updates the tracked level of its side, unless it
  // began in a pause: by its peak, or under hiss (whose peaks would lift
  // the level) by its mean.
  if (!entry_) {
    if (mask_ == 0) {
      peak_high_ += (peak_ - peak_high_) >> 2;
    } else {
      peak_low_ += (-peak_ - peak_low_) >> 2;
    }
    peak_amplitude_ = std::max<std::int32_t>(0, (peak_high_ - peak_low_) / 2);
    std::int64_t reached = peak_;
    if (width_ > 1 && n > run_start_) reached = run_sum_ / (n - run_start_ + 1);
    const auto v = static_cast<std::int32_t>(reached);
    // The level kept: the run's mean without the sample that ended it.
    const auto kept = static_cast<std::int32_t>(n > run_start_ ? (run_sum_ - t) / (n - run_start_)
                                                               : std::int64_t{peak_});
    if (mask_ == 0) {
      high_ += (v - high_) >> 2;
      plateau_high_ += (kept - plateau_high_) >> 2;
    } else {
      low_ += (-v - low_) >> 2;
      plateau_low_ += (-kept - plateau_low_) >> 2;
    }
  }
  last_run_ = entry_ ? 0 : n + 1 - run_start_;
  run_start_ = n + 1;
  entry_ = false;
  mask_ = ~mask_;
  peak_ = -t;
  set_threshold();
}

std::optional<std::int64_t> signal_path::midpoint_by_means(std::int64_t n, std::int32_t t) const {
  if (entry_ || n - run_start_ < kFewestForMean || last_run_ < kFewestForMean) {
    return std::nullopt;
  }
  // A level's mean, unlike its peak, neither grows with the run's length
  // nor with the hiss on it; a sine's half-cycles, long or short, keep
  // their means equally far from the midpoint.
  const std::int64_t kept = (run_sum_ - t) / (n - run_start_);
  const std::int64_t other = toward(mask_ == 0 ? plateau_low_ : plateau_high_, mask_);
  if (kept - other < 2 * std::int64_t{floor_}) return std::nullopt;
  return (kept + other) / 2;
}

std::int64_t signal_path::crossing_at(const found_edge& e, std::int64_t half, std::int64_t lowest,
                                      std::int64_t near, std::int64_t known) const {
  auto at_toward = [&](std::int64_t j) -> std::int64_t { return toward(at(j), e.mask); };
  std::int64_t j = e.n;
  if (at_toward(e.n) < half) {
    // Past `near`, only while the signal falls at least half as steeply
    // as into the sample that fired: a sine's slope only grows back to
    // its crossing, where a square's sag after its overshoot is flat.
    // Under hiss, whose steps blur that, the search reaches back freely.
    const bool sharp = e.n > sig_first_ && 16 * std::int64_t{floor_} < e.amplitude;
    const std::int64_t steep = sharp ? at_toward(e.n - 1) - at_toward(e.n) : 0;
    while (j - 1 > lowest && at_toward(j - 1) < half) {
      if (sharp && j - 1 < near && 2 * (at_toward(j - 1) - at_toward(j)) < steep) return -1;
      --j;
    }
    if (j - 1 < lowest || at_toward(j - 1) < half) return -1;
    return j;
  }
  const std::int64_t last = std::min(known - 1, e.n + 2 * window_);
  while (j <= last && at_toward(j) >= half) ++j;
  return j > last ? -1 : j;
}

std::uint64_t signal_path::tape_sample_of(const found_edge& found, std::int64_t known,
                                          double* when) const {
  found_edge e = found;
  if (e.entry) {
    // e.half holds the value held: the swing's middle lies half way to
    // the furthest the signal reaches soon after.
    std::int64_t reached = toward(at(e.n), e.mask);
    for (std::int64_t j = e.n; j < std::min(known, e.n + window_ + 1); ++j) {
      reached = std::min<std::int64_t>(reached, toward(at(j), e.mask));
    }
    const std::int64_t held = e.half;
    e.half = (held + reached) / 2;
    e.amplitude = static_cast<std::int32_t>(std::max<std::int64_t>(0, (held - reached) / 2));
  }
  // Sign-adjusted signal at absolute sample j, which must be held.
  const std::int64_t first = sig_first_;
  auto at_toward = [&](std::int64_t j) -> std::int64_t { return toward(at(j), e.mask); };
  // The first edge after a pause may have fired where the gate opened,
  // up to the gate's reach after the step that began the block; any other
  // unsmoothed, as far from its crossing as the run it ends lasts (a slow
  // sine passes the threshold long after the midpoint).
  const std::int64_t near = std::max<std::int64_t>(
      first, std::min(e.n - window_ - widths_.width_at(e.n) / 2 - (e.entry ? reach_energy_ : 0),
                      e.from - 1));
  const std::int64_t lowest = std::max<std::int64_t>(
      first, std::min(near, e.entry || widths_.width_at(e.n) > 1 ? e.n : e.start - 2));
  // Where the signal passes the swing's midpoint (by the runs' means,
  // within the run; else by the level before the edge), else the firing
  // point.
  std::int64_t j = -1;
  if (!e.entry && e.half != e.by_peak) {
    j = crossing_at(e, e.half, std::max(lowest, e.start - 2), near, known);
    if (j < 0) e.half = e.by_peak;
  }
  // By the level before the edge, which hiss lifts, only as far back as
  // a square rises unless the signal is clean (a short sine's half-cycle).
  const bool clean = 4 * std::int64_t{floor_} < e.amplitude;
  if (j < 0) j = crossing_at(e, e.half, clean ? lowest : near, near, known);
  std::int64_t level = e.half;
  if (j < 0) {
    j = e.n;
    level = e.fire;
  }
  if (j - 1 < first) {
    if (when != nullptr) *when = static_cast<double>(e.n);
    return tape_next_;
  }
  const std::int64_t a = at_toward(j - 1);
  const std::int64_t b = at_toward(j);
  std::uint64_t num = static_cast<std::uint64_t>(std::max<std::int64_t>(0, a - level));
  std::uint64_t den = static_cast<std::uint64_t>(std::max<std::int64_t>(1, a - b));
  num = std::min(num, den);
  auto whole = static_cast<std::uint64_t>(j - 1);
  if (level == e.half && width_ <= 1) {
    // A flat two-level signal (one played at another rate): a sound sample
    // is its interval's average, so the one that holds the edge says where
    // in it the edge lies, by how much of the level left it holds. The
    // straight line between the two samples is only near that.
    const std::int64_t high = e.half + e.amplitude;
    const std::int64_t span = 2 * std::int64_t{e.amplitude};
    const std::int64_t tolerance = span / 32;
    std::int64_t in = -1;  // the sample that holds the edge
    if (a >= high - tolerance && a <= high + tolerance && b > high - span + tolerance) {
      in = j;
    } else if (b <= high - span + tolerance && b >= high - span - tolerance &&
               a < high - tolerance) {
      in = j - 1;
    }
    if (in >= 0 && span > 0) {
      // The edge at in - 1/2 + share, share = (v - low) / span.
      const std::int64_t share = std::clamp<std::int64_t>(at_toward(in) - (high - span), 0, span);
      const std::int64_t twice = 2 * share + span;  // (in - 1/2 + share) - (in - 1), in halves
      whole = static_cast<std::uint64_t>(in - 1);
      den = static_cast<std::uint64_t>(2 * span);
      if (twice >= 2 * span) {
        whole += 1;
        num = static_cast<std::uint64_t>(twice - 2 * span);
      } else {
        num = static_cast<std::uint64_t>(twice);
      }
    }
  }
  if (width_ > 1 && level == e.half) {
    // The smoothed signal says about where; the signal before smoothing,
    // whose edges are sharper, says exactly: its crossing nearest to it.
    const double c =
        static_cast<double>(whole) + static_cast<double>(num) / static_cast<double>(den);
    const std::int64_t h = widths_.width_at(e.n) / 2 + 1;
    const auto centre = static_cast<std::int64_t>(whole);
    double best = 1e9;
    for (std::int64_t k = std::max(first + 1, centre - h); k <= centre + h + 1 && k < known; ++k) {
      const std::int64_t ra = toward(raw(k - 1), e.mask);
      const std::int64_t rb = toward(raw(k), e.mask);
      if (ra < e.half || rb >= e.half) continue;
      const double x = static_cast<double>(k - 1) +
                       static_cast<double>(ra - e.half) / static_cast<double>(ra - rb);
      if (std::abs(x - c) < best) {
        best = std::abs(x - c);
        whole = static_cast<std::uint64_t>(k - 1);
        num = static_cast<std::uint64_t>(ra - e.half);
        den = static_cast<std::uint64_t>(ra - rb);
      }
    }
  }
  if (when != nullptr) {
    *when = static_cast<double>(whole) + static_cast<double>(num) / static_cast<double>(den);
  }
  if (rate_p_ == rate_q_) return whole + (num > 0 ? 1 : 0);
  return crossing_sample(whole, num, den, rate_p_, rate_q_);
}

void signal_path::place(const found_edge& e, std::int64_t known, std::vector<unsigned char>* out) {
  double when = 0;
  const std::uint64_t k = tape_sample_of(e, known, s_.observer != nullptr ? &when : nullptr);
  fill_to(k, out);
  out_level_ ^= 1u;
  if (s_.observer != nullptr) {
    s_.observer->edge(when, static_cast<std::int64_t>(std::max(k, tape_next_)), out_level_ != 0);
  }
}

void signal_path::place_edges(std::int64_t known, bool all, std::vector<unsigned char>* out) {
  std::size_t i = 0;
  for (; i < found_.size(); ++i) {
    const found_edge& e = found_[i];
    if (!all && e.n + std::max(2 * window_, widths_.glitch_at(e.n) + 1) >= known) break;
    place(e, known, out);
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
  last_level_ = level;
  // In bounded steps, each handed on if the bytes have grown large.
  while (tape_next_ < k) {
    const std::uint64_t step = std::min(k - tape_next_, kFillStep);
    packer_.append(level, step, out);
    tape_next_ += step;
    if (out->size() >= kSpillBytes && s_.spill) s_.spill(out);
  }
}

void signal_path::close(std::vector<unsigned char>* out) {
  if (!pending_.empty()) {
    decide_step(pending_, out);
    pending_.clear();
  }
  extend_smoothed(true);
  run(true, out);
  place_edges(smoothed_end(), true, out);
  if (!open_ && next_ - closed_since_ >= 5 * segment_) {
    ++stats_.pauses;
    stats_.pause_frames += static_cast<std::uint64_t>(next_ - closed_since_);
  }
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
