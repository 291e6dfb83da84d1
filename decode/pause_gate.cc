#include "decode/pause_gate.h"

#include <cstdlib>

namespace decode {

void pause_gate::measure_energy(std::int64_t from, std::int64_t to, double near) {
  // The mean square over the samples within r of n that exist, against
  // half the nearby blocks', from running sums of squares (of the samples
  // at 1/64 of their scale).
  const std::int64_t received = held_.end();
  const std::int64_t r = reach_;
  const std::int64_t lo = from - r;
  const std::int64_t hi = to + r + 1;
  gate_.resize(static_cast<std::size_t>(to - from));
  squares_.resize(static_cast<std::size_t>(hi - lo + 1));
  squares_[0] = 0;
  for (std::int64_t j = lo; j < hi; ++j) {
    const std::int64_t v = j < 0 || j >= received ? 0 : held_.at(j) >> 6;
    squares_[static_cast<std::size_t>(j - lo + 1)] =
        squares_[static_cast<std::size_t>(j - lo)] + v * v;
  }
  const double half = 0.5 * near / 4096;
  for (std::int64_t n = from; n < to; ++n) {
    const auto count =
        static_cast<double>(std::min(n + r + 1, received) - std::max<std::int64_t>(n - r, 0));
    const std::int64_t energy = squares_[static_cast<std::size_t>(n + r + 1 - lo)] -
                                squares_[static_cast<std::size_t>(n - r - lo)];
    gate_[static_cast<std::size_t>(n - from)] = static_cast<double>(energy) >= half * count;
  }
}

std::int64_t pause_gate::keep_open(std::int64_t n, const trigger& tr) const {
  // A block's last half-cycles may be weaker than its average (a tone's
  // higher frequency, which the head's band limit takes most from): the
  // energy around a sample falls below half the block's before the block
  // ends. Its signal goes on while it swings past the thresholds (and
  // clear of the hiss: twice the noise floor) again within two runs' length,
  // up to the gate's reach, after which the energy would hold none of it.
  const std::int64_t beyond = std::max<std::int64_t>(tr.swing, 2 * std::int64_t{tr.floor});
  const std::int64_t gap = 2 * tr.last_run + 2;
  const std::int64_t last = std::min(held_.end() - 1, n + reach_);
  std::int64_t swung = n - 1;  // the last sample past a threshold
  for (std::int64_t j = n; j <= last && j - swung <= gap; ++j) {
    if (std::abs(std::int64_t{held_.at(j)} - tr.mid) > beyond) swung = j;
  }
  return swung + 1;
}

std::optional<pause_gate::tone_end> pause_gate::end_of_tone(std::int64_t n,
                                                            const trigger& tr) const {
  const std::int64_t run = tr.last_run;
  const std::int64_t first_held = held_.first;
  if (tr.entry || run < 2 || n - tr.run_start > tone_reach() || first_held > tr.run_start) {
    return std::nullopt;
  }
  const std::int32_t mask = tr.mask;
  auto at = [&](std::int64_t j) { return held_.at(j); };
  const std::int64_t mid = toward(tr.mid, mask);
  const std::int64_t first = std::max(first_held, tr.run_start);
  // The return to the midpoint (to an eighth of the swing from it, as a
  // quiet pause may lie a hair above it), within one and a half of the
  // last run's length; the gate may close before it, under hiss.
  const std::int64_t back = mid + tr.peak_amplitude / 8;
  const std::int64_t received = held_.end();
  std::int64_t j = first + 1;
  const std::int64_t last = std::min(received - 1, tr.run_start + 3 * run / 2 + 1);
  while (j <= last && toward(at(j), mask) >= back) ++j;
  if (j > last) return std::nullopt;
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
    if (toward(at(middle), mask) - toward(at(quarter), mask) <
        std::int64_t{tr.peak_amplitude} / 8) {
      return std::nullopt;
    }
    const std::int64_t chord =
        toward(at(first), mask) + (toward(at(j), mask) - toward(at(first), mask)) *
                                      (middle - first) / std::max<std::int64_t>(1, j - first);
    if (toward(at(middle), mask) < chord - tr.peak_amplitude / 8) return std::nullopt;
  }
  // And it rises to its top after the sample that fired the run's edge,
  // or falls from there by more than a sixteenth of the swing within two
  // samples (a clipped step starts on its flat top, where that sample
  // already lies; a short half-cycle may peak on it, and round its top).
  const std::int64_t fired = std::max(first_held, tr.run_start - 1);
  std::int64_t top = fired;
  for (std::int64_t k = fired + 1; k < j; ++k) {
    if (toward(at(k), mask) > toward(at(top), mask)) top = k;
  }
  const std::int64_t flat = toward(at(fired), mask) - tr.peak_amplitude / 16;
  if (top == fired && toward(at(fired + 1), mask) >= flat &&
      toward(at(std::min(fired + 2, j)), mask) >= flat) {
    return std::nullopt;
  }
  // Then it stays there: within the hysteresis of the midpoint, to where
  // the gate closed and for two runs' length.
  const std::int64_t quiet = std::min(received, std::max(n, j + 2 * run));
  for (std::int64_t k = j; k < quiet; ++k) {
    if (std::abs(toward(at(k), mask) - mid) > tr.swing) return std::nullopt;
  }
  return tone_end{j, back};
}

}  // namespace decode
