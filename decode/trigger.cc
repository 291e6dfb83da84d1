#include "decode/trigger.h"

#include <cmath>

namespace decode {

trigger::trigger(double hysteresis)
    : hysteresis_q(std::llround(std::clamp(hysteresis, 0.0, 1.0) * 65536)) {}

void trigger::set_threshold() {
  const std::int64_t middle = (std::int64_t{high} + low) >> 1;
  const std::int64_t span = std::max<std::int64_t>(0, (std::int64_t{high} - low) >> 1);
  std::int64_t past = std::max<std::int64_t>((span * hysteresis_q) >> 16, swing_floor);
  // The first change after a pause must pass the midpoint by 90% of the
  // level the pulses keep (a block's first pulse after a pause swings
  // further than the rest), or by three times the noise floor if that is
  // less: hiss just before a block makes no edge, and in a quiet pause a
  // first swing that the high-pass weakened still does. Not of the level
  // by peaks, which steps that overshoot reach alone.
  if (entry) {
    const std::int64_t kept =
        std::clamp<std::int64_t>((std::int64_t{plateau_high} - plateau_low) >> 1, 0, span);
    past = std::max(past, std::min(kept * 9 / 10, 3 * std::int64_t{floor}));
  }
  const std::int64_t toward_mid = mask == 0 ? middle : -middle;
  fire =
      static_cast<std::int32_t>(std::clamp<std::int64_t>(toward_mid - past, -(1 << 28), 1 << 28));
  // A run that begins far from the midpoint (the first pulses after a
  // pause through a deck's coupling) may also end by falling this far
  // from its peak (the level by peaks: those of hiss included); never less
  // than a swing across the noise floor.
  const std::int64_t by_peaks = std::max<std::int64_t>(span, (span + peak_amplitude) / 2);
  reach = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(by_peaks + past, 2 * std::int64_t{floor}), 1 << 28));
  amplitude = static_cast<std::int32_t>(std::min<std::int64_t>(span, 1 << 28));
  mid = static_cast<std::int32_t>(middle);
  swing = static_cast<std::int32_t>(std::min<std::int64_t>(past, 1 << 28));
}

void trigger::open_at(std::int64_t n, std::int32_t v) {
  // The run's sum goes on through the pause.
  entry = true;
  peak = toward(v, mask);
  run_start = n;
  set_threshold();
}

void trigger::undo(std::int32_t t, std::int64_t start, std::int64_t sum) {
  run_start = start;
  run_sum = sum - run_sum;
  mask = ~mask;
  peak = -t;
  set_threshold();
}

void trigger::turn(std::int64_t n, std::int32_t t, bool by_mean) {
  // The run just ended updates the tracked level of its side, unless it
  // began in a pause: by its peak, or under hiss (whose peaks would lift
  // the level) by its mean.
  if (!entry) {
    if (mask == 0) {
      peak_high += (peak - peak_high) >> 2;
    } else {
      peak_low += (-peak - peak_low) >> 2;
    }
    peak_amplitude = std::max<std::int32_t>(0, (peak_high - peak_low) / 2);
    std::int64_t reached = peak;
    if (by_mean && n > run_start) reached = run_sum / (n - run_start + 1);
    const auto v = static_cast<std::int32_t>(reached);
    // The level kept: the run's mean without the sample that ended it.
    const auto kept = static_cast<std::int32_t>(n > run_start ? (run_sum - t) / (n - run_start)
                                                              : std::int64_t{peak});
    if (mask == 0) {
      high += (v - high) >> 2;
      plateau_high += (kept - plateau_high) >> 2;
    } else {
      low += (-v - low) >> 2;
      plateau_low += (-kept - plateau_low) >> 2;
    }
  }
  last_run = entry ? 0 : n + 1 - run_start;
  run_start = n + 1;
  run_sum = 0;
  entry = false;
  mask = ~mask;
  peak = -t;
  set_threshold();
}

}  // namespace decode
