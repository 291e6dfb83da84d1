#include "decode/wear_testutil.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "decode/deck_parts_testutil.h"

namespace decode::wear {

namespace {

using deck::biquad;
using deck::kPi;
using deck::random;

// Runs all of `v` through a low-pass or (`high`) a high-pass filter at `hz`
// (at most 0.45 times the rate), if `hz` asks for one.
void filter(std::vector<double>& v, double hz, double rate, bool high) {
  if (hz <= 0) return;
  const double at = std::min(hz, rate * 0.45);
  biquad f = high ? biquad::high_pass(at, rate) : biquad::low_pass(at, rate);
  for (double& x : v) x = f.step(x);
}

// The recording instant, in seconds, at which the tape has played `tape`
// seconds: speed times (1 + wow (0.55 Hz) and flutter (6.3 Hz)).
class warp {
 public:
  warp(double speed, double wow) : speed_(speed), wow_(wow) {}
  double when(double tape) const {
    double t = tape / speed_;
    for (int i = 0; i < 8; ++i) t -= (played(t) - tape) / rate(t);
    return t;
  }

 private:
  static constexpr double kWow = 2 * kPi * 0.55;
  static constexpr double kFlutter = 2 * kPi * 6.3;
  double rate(double t) const {
    return speed_ * (1 + wow_ * (0.7 * std::sin(kWow * t) + 0.3 * std::sin(kFlutter * t + 1)));
  }
  double played(double t) const {
    return speed_ * (t + wow_ * (0.7 * (1 - std::cos(kWow * t)) / kWow +
                                 0.3 * (std::cos(1.0) - std::cos(kFlutter * t + 1)) / kFlutter));
  }
  double speed_;
  double wow_;
};

// The pulses' boundaries in sound samples of the recording, after the lead.
std::vector<double> boundaries(const std::vector<pulse>& pulses, const conditions& c) {
  const warp w(c.speed, c.wow);
  const auto rate = static_cast<double>(c.rate);
  std::vector<double> at;
  at.reserve(pulses.size() + 1);
  double tape = 0;
  at.push_back((c.lead_seconds + w.when(0)) * rate);
  for (const pulse& p : pulses) {
    tape += p.seconds;
    at.push_back((c.lead_seconds + w.when(tape)) * rate);
  }
  return at;
}

std::size_t length_of(const std::vector<double>& at, const conditions& c) {
  // Less a hair, so that rounding in the sum of the lengths adds no sample.
  return static_cast<std::size_t>(
      std::ceil(at.back() + c.lead_seconds * static_cast<double>(c.rate) - 1e-3));
}

// The stretches where the signal plays: [first, last) runs of `on`.
std::vector<std::pair<std::size_t, std::size_t>> blocks_of(const std::vector<bool>& on) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t n = 0; n < on.size(); ++n) {
    if (!on[n]) continue;
    if (out.empty() || out.back().second != n) out.push_back({n, n});
    out.back().second = n + 1;
  }
  return out;
}

// Dips the signal of the first block by c.dropout_db for c.dropout_ms,
// centred in it, with 1 ms slopes at each end (oxide shed from the tape).
void drop_out(std::vector<double>& v, const std::vector<bool>& on, const conditions& c) {
  const auto blocks = blocks_of(on);
  if (c.dropout_ms <= 0 || blocks.empty()) return;
  const auto rate = static_cast<double>(c.rate);
  const double length = c.dropout_ms / 1000 * rate;
  const double slope = 0.001 * rate;
  const double centre = 0.5 * static_cast<double>(blocks[0].first + blocks[0].second);
  const double depth = 1 - std::pow(10.0, -c.dropout_db / 20);
  for (std::size_t n = 0; n < v.size(); ++n) {
    const double from_edge = 0.5 * length - std::abs(static_cast<double>(n) - centre);
    if (from_edge <= -slope) continue;
    v[n] *= 1 - depth * std::min(1.0, 1 + from_edge / slope);
  }
}

// Adds c.clicks clicks to the recording `rec`, each at a random instant
// where the signal plays: 1-10 ms of hiss that starts at 4 times full
// scale and decays to nothing, with the samples under it clipped at full
// scale, on every channel.
void add_clicks(deck::recording& rec, const std::vector<bool>& on, const conditions& c) {
  std::vector<std::size_t> playing;
  for (std::size_t n = 0; n < on.size(); ++n) {
    if (on[n]) playing.push_back(n);
  }
  if (c.clicks <= 0 || playing.empty()) return;
  random r(c.seed * 7919 + 13);
  const auto channels = static_cast<std::size_t>(rec.channels);
  const std::size_t frames = rec.samples.size() / channels;
  for (int i = 0; i < c.clicks; ++i) {
    const auto pick = static_cast<std::size_t>(r.uniform() * static_cast<double>(playing.size()));
    const std::size_t at = playing[std::min(pick, playing.size() - 1)];
    const double length = (0.001 + 0.009 * r.uniform()) * static_cast<double>(c.rate);
    for (std::size_t k = 0; k < static_cast<std::size_t>(length) && at + k < frames; ++k) {
      const double envelope = 4 * (1 - static_cast<double>(k) / length);
      const double x = envelope * r.normal();
      for (std::size_t ch = 0; ch < channels; ++ch) {
        double& y = rec.samples[(at + k) * channels + ch];
        y = std::clamp(y + x, -1.0, 1.0);
      }
    }
  }
}

}  // namespace

std::vector<double> render(const std::vector<pulse>& pulses, shape s, const conditions& c) {
  const std::vector<double> at = boundaries(pulses, c);
  std::vector<double> out(length_of(at, c), 0);
  std::size_t i = 0;  // the pulse that sample n's interval starts in
  for (std::size_t n = 0; n < out.size(); ++n) {
    // Sample n is the sound over [n, n + 1), as the test deck draws it:
    // an edge on a whole sample leaves no sample half way.
    const double from = static_cast<double>(n);
    const double to = from + 1;
    while (i < pulses.size() && at[i + 1] <= from) ++i;
    if (s == shape::sine) {
      const double t = static_cast<double>(n) + 0.5;
      std::size_t j = i;
      while (j < pulses.size() && at[j + 1] <= t) ++j;
      if (j >= pulses.size() || t < at[0] || pulses[j].seconds > kLongestHalfCycle) continue;
      const double phase = (t - at[j]) / (at[j + 1] - at[j]);
      out[n] = (pulses[j].level != 0 ? 1 : -1) * std::sin(kPi * phase);
      continue;
    }
    // Squares by area: the mean over the sample's interval.
    double sum = 0;
    for (std::size_t j = i; j < pulses.size() && at[j] < to; ++j) {
      const double overlap = std::min(to, at[j + 1]) - std::max(from, at[j]);
      if (overlap > 0) sum += overlap * (pulses[j].level != 0 ? 1 : -1);
    }
    out[n] = sum;
  }
  return out;
}

std::vector<bool> playing(const std::vector<pulse>& pulses, const conditions& c) {
  const std::vector<double> at = boundaries(pulses, c);
  std::vector<bool> out(length_of(at, c), false);
  const double reach = 0.002 * static_cast<double>(c.rate);
  for (std::size_t j = 0; j < pulses.size(); ++j) {
    if (pulses[j].seconds > kLongestHalfCycle) continue;
    const auto from = static_cast<std::size_t>(std::max(0.0, at[j] - reach));
    const auto to = std::min(out.size(), static_cast<std::size_t>(at[j + 1] + reach) + 1);
    for (std::size_t n = from; n < to; ++n) out[n] = true;
  }
  return out;
}

deck::recording wear(const std::vector<double>& clean, const std::vector<bool>& on,
                     const conditions& c) {
  const auto rate = static_cast<double>(c.rate);
  std::vector<double> v = clean;
  filter(v, c.head_hz, rate, false);
  filter(v, c.ac_hz, rate, true);
  filter(v, c.highpass_hz, rate, true);
  filter(v, c.lowpass_hz, rate, false);
  double peak = 0;
  for (const double x : v) peak = std::max(peak, std::abs(x));
  const double scale = peak > 0 ? std::pow(10.0, c.level_dbfs / 20) / peak : 0;
  double power = 0;
  std::size_t counted = 0;
  for (std::size_t n = 0; n < v.size(); ++n) {
    v[n] *= scale;
    if (on.empty() || (n < on.size() && on[n])) {
      power += v[n] * v[n];
      ++counted;
    }
  }
  power /= static_cast<double>(std::max<std::size_t>(counted, 1));
  drop_out(v, on, c);

  // Hiss for each channel, scaled to the ratio over the whole band.
  const int channels = c.channels == layout::mono ? 1 : 2;
  random r(c.seed);
  std::vector<std::vector<double>> hiss(static_cast<std::size_t>(channels));
  for (auto& h : hiss) {
    h.assign(v.size(), 0);
    if (c.snr_db >= 200) continue;
    for (double& x : h) x = r.normal();
    if (c.band_hiss) {
      filter(h, 250, rate, true);
      filter(h, 4000, rate, false);
    }
    double hiss_power = 0;
    for (const double x : h) hiss_power += x * x;
    hiss_power /= static_cast<double>(std::max<std::size_t>(h.size(), 1));
    const double gain =
        hiss_power > 0 ? std::sqrt(power / hiss_power / std::pow(10.0, c.snr_db / 10)) : 0;
    for (double& x : h) x *= gain;
  }

  deck::recording rec;
  rec.channels = channels;
  rec.samples.resize(v.size() * static_cast<std::size_t>(channels));
  for (std::size_t n = 0; n < v.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    const double gain = std::pow(10.0, c.drift_db / 20 * std::cos(2 * kPi * t / 12));
    for (int ch = 0; ch < channels; ++ch) {
      double signal = v[n];
      if (c.channels == layout::antiphase && ch == 1) signal = -signal;
      if (c.channels == layout::one_of_two && ch != c.channel) signal = 0;
      rec.samples[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(ch)] =
          (signal + hiss[static_cast<std::size_t>(ch)][n]) * gain + c.dc;
    }
  }
  add_clicks(rec, on, c);
  return rec;
}

deck::recording record(const std::vector<pulse>& pulses, shape s, const conditions& c) {
  return wear(render(pulses, s, c), playing(pulses, c), c);
}

std::vector<pulse> pulses_of(const std::vector<double>& samples, std::int64_t rate) {
  std::vector<pulse> out;
  const double second = 1 / static_cast<double>(rate);
  for (const double x : samples) {
    const int level = x > 0 ? 1 : 0;
    if (!out.empty() && out.back().level == level) {
      out.back().seconds += second;
    } else {
      out.push_back({second, level});
    }
  }
  return out;
}

}  // namespace decode::wear
