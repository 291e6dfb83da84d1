#include "decode/edge_timing.h"

#include <climits>
#include <cmath>
#include <numeric>

namespace decode {

namespace {

// 128-bit unsigned integers for exact time arithmetic (GCC and Clang on
// every 64-bit target this project builds for).
__extension__ typedef unsigned __int128 wide;

// ceil(a / b) for b > 0.
std::uint64_t ceil_div(wide a, wide b) { return static_cast<std::uint64_t>((a + b - 1) / b); }

// The fewest sound samples the run an edge ends, and the one before it,
// hold for their means to time the edge: a shorter run is mostly its
// slopes, and its mean says little of its level.
constexpr std::int64_t kFewestForMean = 8;

}  // namespace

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

std::optional<std::int64_t> midpoint_by_means(const trigger& tr, std::int64_t n, std::int32_t t) {
  if (tr.entry || n - tr.run_start < kFewestForMean || tr.last_run < kFewestForMean) {
    return std::nullopt;
  }
  // A level's mean, unlike its peak, neither grows with the run's length
  // nor with the hiss on it; a sine's half-cycles, long or short, keep
  // their means equally far from the midpoint.
  const std::int64_t kept = (tr.run_sum - t) / (n - tr.run_start);
  const std::int64_t other = toward(tr.mask == 0 ? tr.plateau_low : tr.plateau_high, tr.mask);
  if (kept - other < 2 * std::int64_t{tr.floor}) return std::nullopt;
  return (kept + other) / 2;
}

edge_timing::edge_timing(const held_signal& held, const smoothing::schedule& widths,
                         std::int64_t sound_rate, std::int64_t tape_rate, std::int64_t reach)
    : held_(held),
      widths_(widths),
      // About the rise time of an edge through a deck: 4 samples at 44100 Hz.
      window_(std::clamp<std::int64_t>((sound_rate + 5512) / 11025, 2, 16)),
      reach_(reach) {
  const std::int64_t g = std::gcd(tape_rate, sound_rate);
  rate_p_ = tape_rate / g;
  rate_q_ = sound_rate / g;
}

found_edge edge_timing::find(const trigger& tr, std::int64_t n, std::int32_t t, std::int32_t level,
                             std::optional<std::int64_t> half) const {
  // The swing's midpoint: the level just before the edge, less the
  // amplitude; under hiss (when smoothed), whose peaks would lift that
  // level, the tracked midpoint.
  std::int32_t before = INT32_MIN;
  // The first edge from a signal held flat (width 1): its swing is from
  // the value held, which may lie as far back as the gate's reach, to the
  // level it reaches, which only the samples after it tell (a step from
  // silence at the midpoint is half a swing).
  const bool entry = tr.entry && !held_.smoothed();
  // A run too short for its mean to time the edge peaks somewhere in it
  // (unsmoothed; smoothed, hiss would lift that peak): a sine's half-cycle
  // curves down to the edge from a peak that may lie further back than a
  // square's edge takes to rise.
  const std::int64_t short_run =
      !tr.entry && widths_.width_at(n) <= 1 && n - tr.run_start < 2 * kFewestForMean
          ? n - tr.run_start
          : 0;
  const std::int64_t back =
      std::max(window_ + widths_.width_at(n), short_run) + (entry ? reach_ : 0);
  for (std::int64_t j = std::max(held_.first, n - back); j < n; ++j) {
    before = std::max(before, toward(held_.at(j), tr.mask));
  }
  if (before == INT32_MIN) before = toward(held_.at(n), tr.mask);
  const std::int64_t by_peak = half ? *half : std::int64_t{before} - tr.peak_amplitude;
  if (!half) half = midpoint_by_means(tr, n, t);
  if (!half) half = by_peak;
  return found_edge{n,
                    tr.mask,
                    level,
                    entry ? std::int64_t{before} : *half,
                    tr.amplitude,
                    entry,
                    n,
                    by_peak,
                    tr.run_start,
                    tr.run_sum,
                    tr.floor};
}

std::int64_t edge_timing::crossing_at(const found_edge& e, std::int64_t half, std::int64_t lowest,
                                      std::int64_t near, std::int64_t known) const {
  auto at_toward = [&](std::int64_t j) -> std::int64_t { return toward(held_.at(j), e.mask); };
  std::int64_t j = e.n;
  if (at_toward(e.n) < half) {
    // Past `near`, only while the signal falls at least half as steeply
    // as into the sample that fired: a sine's slope only grows back to
    // its crossing, where a square's sag after its overshoot is flat.
    // Under hiss, whose steps blur that, the search reaches back freely.
    const bool sharp = e.n > held_.first && 16 * std::int64_t{e.floor} < e.amplitude;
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

std::uint64_t edge_timing::tape_sample_of(const found_edge& found, std::int64_t known,
                                          std::uint64_t tape_next, double* when) const {
  found_edge e = found;
  if (e.entry) {
    // e.half holds the value held: the swing's middle lies half way to
    // the furthest the signal reaches soon after.
    std::int64_t reached = toward(held_.at(e.n), e.mask);
    for (std::int64_t j = e.n; j < std::min(known, e.n + window_ + 1); ++j) {
      reached = std::min<std::int64_t>(reached, toward(held_.at(j), e.mask));
    }
    const std::int64_t held = e.half;
    e.half = (held + reached) / 2;
    e.amplitude = static_cast<std::int32_t>(std::max<std::int64_t>(0, (held - reached) / 2));
  }
  // Sign-adjusted signal at absolute sample j, which must be held.
  const std::int64_t first = held_.first;
  auto at_toward = [&](std::int64_t j) -> std::int64_t { return toward(held_.at(j), e.mask); };
  // The first edge after a pause may have fired where the gate opened,
  // up to the gate's reach after the step that began the block; any other
  // unsmoothed, as far from its crossing as the run it ends lasts (a slow
  // sine passes the threshold long after the midpoint).
  const std::int64_t near = std::max<std::int64_t>(
      first,
      std::min(e.n - window_ - widths_.width_at(e.n) / 2 - (e.entry ? reach_ : 0), e.from - 1));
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
  const bool clean = 4 * std::int64_t{e.floor} < e.amplitude;
  if (j < 0) j = crossing_at(e, e.half, clean ? lowest : near, near, known);
  std::int64_t level = e.half;
  if (j < 0) {
    j = e.n;
    level = e.fire;
  }
  if (j - 1 < first) {
    if (when != nullptr) *when = static_cast<double>(e.n);
    return tape_next;
  }
  const std::int64_t a = at_toward(j - 1);
  const std::int64_t b = at_toward(j);
  std::uint64_t num = static_cast<std::uint64_t>(std::max<std::int64_t>(0, a - level));
  std::uint64_t den = static_cast<std::uint64_t>(std::max<std::int64_t>(1, a - b));
  num = std::min(num, den);
  instant at{static_cast<std::uint64_t>(j - 1), num, den};
  if (level == e.half && !held_.smoothed()) by_area(e, j, a, b, &at);
  if (held_.smoothed() && level == e.half) nearest_raw_crossing(e, known, &at);
  if (when != nullptr) {
    *when =
        static_cast<double>(at.whole) + static_cast<double>(at.num) / static_cast<double>(at.den);
  }
  if (rate_p_ == rate_q_) return at.whole + (at.num > 0 ? 1 : 0);
  return crossing_sample(at.whole, at.num, at.den, rate_p_, rate_q_);
}

void edge_timing::by_area(const found_edge& e, std::int64_t j, std::int64_t a, std::int64_t b,
                          instant* at) const {
  auto at_toward = [&](std::int64_t i) -> std::int64_t { return toward(held_.at(i), e.mask); };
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
  } else if (b <= high - span + tolerance && b >= high - span - tolerance && a < high - tolerance) {
    in = j - 1;
  }
  if (in >= 0 && span > 0) {
    // The edge at in - 1/2 + share, share = (v - low) / span.
    const std::int64_t share = std::clamp<std::int64_t>(at_toward(in) - (high - span), 0, span);
    const std::int64_t twice = 2 * share + span;  // (in - 1/2 + share) - (in - 1), in halves
    at->whole = static_cast<std::uint64_t>(in - 1);
    at->den = static_cast<std::uint64_t>(2 * span);
    if (twice >= 2 * span) {
      at->whole += 1;
      at->num = static_cast<std::uint64_t>(twice - 2 * span);
    } else {
      at->num = static_cast<std::uint64_t>(twice);
    }
  }
}

void edge_timing::nearest_raw_crossing(const found_edge& e, std::int64_t known, instant* at) const {
  const std::int64_t first = held_.first;
  // The smoothed signal says about where; the signal before smoothing,
  // whose edges are sharper, says exactly: its crossing nearest to it.
  const double c =
      static_cast<double>(at->whole) + static_cast<double>(at->num) / static_cast<double>(at->den);
  const std::int64_t h = widths_.width_at(e.n) / 2 + 1;
  const auto centre = static_cast<std::int64_t>(at->whole);
  double best = 1e9;
  for (std::int64_t k = std::max(first + 1, centre - h); k <= centre + h + 1 && k < known; ++k) {
    const std::int64_t ra = toward(held_.raw(k - 1), e.mask);
    const std::int64_t rb = toward(held_.raw(k), e.mask);
    if (ra < e.half || rb >= e.half) continue;
    const double x = static_cast<double>(k - 1) +
                     static_cast<double>(ra - e.half) / static_cast<double>(ra - rb);
    if (std::abs(x - c) < best) {
      best = std::abs(x - c);
      at->whole = static_cast<std::uint64_t>(k - 1);
      at->num = static_cast<std::uint64_t>(ra - e.half);
      at->den = static_cast<std::uint64_t>(ra - rb);
    }
  }
}

}  // namespace decode
