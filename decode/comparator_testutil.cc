#include "decode/comparator_testutil.h"

#include <cmath>
#include <cstddef>

namespace decode::comparator {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One channel of the frames, high-passed by one pole (RC), full scale 1.
std::vector<double> high_passed(const std::vector<std::int32_t>& frames, const settings& s,
                                int channel) {
  const auto channels = static_cast<std::size_t>(s.channels);
  const std::size_t count = frames.size() / channels;
  std::vector<double> y(count);
  const double dt = 1.0 / static_cast<double>(s.sound_rate);
  const double rc = s.highpass_hz > 0 ? 1 / (2 * kPi * s.highpass_hz) : 0;
  const double a = rc / (rc + dt);
  double last_in = 0;
  double last_out = 0;
  for (std::size_t n = 0; n < count; ++n) {
    const double x = frames[n * channels + static_cast<std::size_t>(channel)] / 2147483648.0;
    if (s.highpass_hz <= 0) {
      y[n] = x;
      continue;
    }
    // Started from the first sample, so that an offset makes no step.
    if (n == 0) last_in = x;
    last_out = a * (last_out + x - last_in);
    last_in = x;
    y[n] = last_out;
  }
  return y;
}

// The signal minus its centred running mean.
std::vector<double> about_mean(const std::vector<double>& y, const settings& s) {
  const auto count = static_cast<std::int64_t>(y.size());
  const auto half = static_cast<std::int64_t>(
      std::llround(s.mean_seconds * static_cast<double>(s.sound_rate) / 2));
  if (half <= 0) return y;
  std::vector<double> prefix(y.size() + 1, 0);
  for (std::size_t n = 0; n < y.size(); ++n) prefix[n + 1] = prefix[n] + y[n];
  std::vector<double> d(y.size());
  for (std::int64_t n = 0; n < count; ++n) {
    const std::int64_t from = n - half < 0 ? 0 : n - half;
    const std::int64_t to = n + half + 1 > count ? count : n + half + 1;
    const double mean =
        (prefix[static_cast<std::size_t>(to)] - prefix[static_cast<std::size_t>(from)]) /
        static_cast<double>(to - from);
    d[static_cast<std::size_t>(n)] = y[static_cast<std::size_t>(n)] - mean;
  }
  return d;
}

}  // namespace

std::vector<std::uint8_t> decode(const std::vector<std::int32_t>& frames, const settings& s) {
  const auto channels = static_cast<std::size_t>(s.channels);
  const std::size_t count = frames.size() / channels;
  // The channel with the most power after the high-pass.
  std::vector<double> y;
  double best = -1;
  for (int c = 0; c < s.channels; ++c) {
    std::vector<double> candidate = high_passed(frames, s, c);
    double power = 0;
    for (const double v : candidate) power += v * v;
    if (power > best) {
      best = power;
      y = std::move(candidate);
    }
  }
  const std::vector<double> d = about_mean(y, s);
  const auto tape_rate = static_cast<double>(s.tape_rate);
  const auto sound_rate = static_cast<double>(s.sound_rate);
  const auto samples = static_cast<std::size_t>(
      (static_cast<unsigned long long>(count) * static_cast<unsigned long long>(s.tape_rate) +
       static_cast<unsigned long long>(s.sound_rate) - 1) /
      static_cast<unsigned long long>(s.sound_rate));
  std::vector<std::uint8_t> levels(samples, 0);
  if (count == 0) return levels;
  // Walk the tape samples, each at its instant k / T: the level there is the
  // side of the last crossing at or before it.
  std::uint8_t level = d[0] > 0 ? 1 : 0;
  std::size_t n = 0;  // crossings between n and n + 1 are looked at next
  double crossing = HUGE_VAL;
  auto next_crossing = [&] {
    crossing = HUGE_VAL;
    while (n + 1 < count) {
      const double a = d[n];
      const double b = d[n + 1];
      const bool high_a = a > 0;
      const bool high_b = b > 0;
      ++n;
      if (high_a != high_b) {
        crossing = static_cast<double>(n - 1) + a / (a - b);
        return;
      }
    }
  };
  next_crossing();
  for (std::size_t k = 0; k < samples; ++k) {
    const double instant = static_cast<double>(k) * sound_rate / tape_rate;
    while (crossing <= instant) {
      level ^= 1u;
      next_crossing();
    }
    levels[k] = level;
  }
  return levels;
}

}  // namespace decode::comparator
