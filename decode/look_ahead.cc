#include "decode/look_ahead.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <span>
#include <utility>

#include "decode/hiss.h"
#include "decode/smoothing.h"

namespace decode {

namespace {

// The working signal's full scale: samples are shifted down by 8 bits.
constexpr double kFullScale = 8388608.0;
// Hiss measured at most this share of the signal's power (40 dB below it;
// band-limited hiss measures up to 8 dB less than it is) is none:
// the recording is clean, and neither smoothed nor high-passed (a flat
// level then never sags toward the midpoint; the tracked levels follow
// DC).
constexpr double kCleanShare = 0.0001;
// The lowest measured noise floor, dBFS.
constexpr double kLowestFloorDb = -72;

}  // namespace

int look_ahead::pick_channel(const std::vector<std::int32_t>& frames, int channels) const {
  const auto ch = static_cast<std::size_t>(channels);
  const std::size_t count = frames.size() / ch;
  std::vector<double> score(ch, 0);
  std::vector<double> power(ch, 0);
  std::vector<std::int32_t> x(count);
  for (std::size_t c = 0; c < ch; ++c) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += frames[i * ch + c] >> 8;
    const std::int64_t mean = count > 0 ? sum / static_cast<std::int64_t>(count) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = static_cast<std::int32_t>((frames[i * ch + c] >> 8) - mean);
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

void look_ahead::measure_hiss(const std::vector<std::int32_t>& mono) {
  hiss_ = hiss_share(mono, segment_, quiet_);
  clean_ = hiss_ < kCleanShare;
}

int look_ahead::measure_smoothing(const std::vector<std::int32_t>& hp, std::int64_t* shortest,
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
  const double scale = static_cast<double>(rate_) / 44100;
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

bool look_ahead::measure_levels(const std::vector<std::int32_t>& y,
                                const std::vector<std::int32_t>& raw, trigger* tr,
                                segment_marks* marks, bool* floor_measured) const {
  const window_figures f = windows_of(y, segment_);
  const std::size_t count = f.shape.size();
  std::vector<bool> block(count);
  std::size_t first_block = count;
  for (std::size_t k = 0; k < count; ++k) {
    block[k] = (clean_ || f.shape[k] >= kBlockShape) && f.energy[k] >= quiet_;
    if (block[k] && first_block == count) first_block = k;
  }
  const double measured = noise_floor(f, block);
  tr->swing_floor = step_floor(raw, block, measured);
  if (noise_floor_db_) {
    tr->floor = static_cast<std::int32_t>(std::clamp(
        std::llround(std::pow(10.0, *noise_floor_db_ / 20) * kFullScale), 1LL, 1LL << 24));
    tr->swing_floor = tr->floor;
  } else {
    tr->floor = static_cast<std::int32_t>(measured);
    *floor_measured = true;
  }
  // If the look-ahead has no block, a window this loud is one whatever its
  // shape: a burst shorter than a window, or a lone pulse, amid hiss or
  // silence (its RMS twice the measured floor, four times the hiss).
  const bool shaped = first_block < count;
  if (!shaped) {
    const double loud = std::max(quiet_, 4 * measured * measured);
    marks->set_loud(loud);
    for (std::size_t k = 0; k < count; ++k) {
      if (f.energy[k] >= loud) {
        block[k] = true;
        first_block = std::min(first_block, k);
      }
    }
  }
  measure_peaks(y, f, block, shaped, first_block, tr);
  measure_start(y, f, first_block, tr);
  return first_block < count;
}

double look_ahead::noise_floor(const window_figures& f, const std::vector<bool>& block) {
  const std::size_t count = f.shape.size();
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
  return std::min(std::max(2 * noise, lowest), 16777216.0);
}

std::int32_t look_ahead::step_floor(const std::vector<std::int32_t>& raw,
                                    const std::vector<bool>& block, double measured) const {
  // Hiss in the signal's band holds as much power as white hiss but moves
  // slowly, so it swings no level back and forth across the midpoint at an
  // edge; a floor of its whole power would only keep the block's weaker
  // pulses from turning the level.
  const std::size_t count = block.size();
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
  if (steps.empty()) return static_cast<std::int32_t>(measured);
  const double lowest = std::pow(10.0, kLowestFloorDb / 20) * kFullScale;
  const auto mid = static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), steps.begin() + mid, steps.end());
  const double by_steps = std::max(2 * std::sqrt(steps[static_cast<std::size_t>(mid)]), lowest);
  return static_cast<std::int32_t>(std::min(measured, by_steps));
}

void look_ahead::measure_peaks(const std::vector<std::int32_t>& y, const window_figures& f,
                               const std::vector<bool>& block, bool shaped, std::size_t first_block,
                               trigger* tr) const {
  const std::size_t count = f.shape.size();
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
    tr->high = std::max(highs[rank], 0);
    tr->low = std::min(lows[rank], 0);
    std::nth_element(plateau_highs.begin(),
                     plateau_highs.begin() + static_cast<std::ptrdiff_t>(rank), plateau_highs.end(),
                     std::greater<>());
    std::nth_element(plateau_lows.begin(), plateau_lows.begin() + static_cast<std::ptrdiff_t>(rank),
                     plateau_lows.end());
    tr->plateau_high = std::clamp(plateau_highs[rank], 0, tr->high);
    tr->plateau_low = std::clamp(plateau_lows[rank], tr->low, 0);
  }
}

void look_ahead::measure_start(const std::vector<std::int32_t>& y, const window_figures& f,
                               std::size_t first_block, trigger* tr) const {
  const std::size_t count = f.shape.size();
  // The level before the first edge, from where the gate first opens: the
  // side of the first swing past the threshold if the signal got there
  // without crossing the midpoint (a stream that begins with it), else the
  // other side.
  std::size_t from = 0;
  if (first_block < count) {
    const std::size_t k0 = first_block >= kShapeHalf ? first_block - kShapeHalf : 0;
    const double need = 0.5 * f.energy[first_block];
    const auto r = static_cast<std::size_t>(reach_);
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
  const std::int32_t mid = static_cast<std::int32_t>((std::int64_t{tr->high} + tr->low) >> 1);
  const std::int64_t amplitude = std::max<std::int64_t>(0, (std::int64_t{tr->high} - tr->low) >> 1);
  const std::int64_t swing = tr->swing_for(amplitude);
  // A signal held at one value before the swing (silence, or a constant
  // level the high-pass took away: eight samples in a row within 1/256 of
  // the level, which hiss never is) leaves the other side, as after a
  // pause.
  bool above_seen = false;
  bool below_seen = false;
  bool held_seen = false;
  int flat = 0;  // samples in a row that stayed put
  tr->mask = -1;
  for (std::size_t i = from; i < y.size(); ++i) {
    if (y[i] > mid + swing) {
      tr->mask = below_seen || held_seen ? -1 : 0;
      break;
    }
    if (y[i] < mid - swing) {
      tr->mask = above_seen || held_seen ? 0 : -1;
      break;
    }
    flat = i > from && std::abs(std::int64_t{y[i]} - y[i - 1]) <= amplitude >> 8 ? flat + 1 : 0;
    held_seen = held_seen || flat >= 8;
    above_seen = above_seen || y[i] > mid;
    below_seen = below_seen || y[i] < mid;
  }
  tr->peak = toward(mid, tr->mask);
  tr->peak_high = tr->high;
  tr->peak_low = tr->low;
  tr->peak_amplitude = static_cast<std::int32_t>(amplitude);
  tr->set_threshold();
}

void look_ahead::measure_at_first_block(const held_signal& signal, std::int64_t n, trigger* tr,
                                        segment_marks* marks, bool* floor_measured) const {
  // The stretch before n (the level held so far) and all that is known
  // after it.
  const std::int64_t from = std::max(signal.first, n - kNear * segment_);
  const std::int64_t end = signal.end();
  const std::vector<std::int32_t> y(signal.view->begin() + (from - signal.first),
                                    signal.view->begin() + (end - signal.first));
  const std::vector<std::int32_t> unsmoothed(signal.sig.begin() + (from - signal.first),
                                             signal.sig.begin() + (end - signal.first));
  if (!measure_levels(y, unsmoothed, tr, marks, floor_measured)) return;
  // Before n the signal held one level, whatever its value after the
  // high-pass: the first swing away from that value past the threshold
  // leaves it.
  std::int64_t before = 0;
  for (std::int64_t j = from; j < n; ++j) before += signal.at(j);
  const std::int64_t held = n > from ? before / (n - from) : signal.at(n);
  const std::int64_t amplitude = std::max<std::int64_t>(0, (std::int64_t{tr->high} - tr->low) >> 1);
  const std::int64_t swing = tr->swing_for(amplitude);
  for (std::int64_t j = n; j < end; ++j) {
    if (signal.at(j) > held + swing) {
      tr->mask = -1;
      break;
    }
    if (signal.at(j) < held - swing) {
      tr->mask = 0;
      break;
    }
  }
  tr->peak = toward(static_cast<std::int32_t>((std::int64_t{tr->high} + tr->low) >> 1), tr->mask);
}

}  // namespace decode
