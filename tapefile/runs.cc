#include "tapefile/runs.h"

namespace tapefile {

namespace {
__extension__ using wide = unsigned __int128;
}  // namespace

std::uint64_t rescale(std::uint64_t ticks, std::uint64_t from, std::uint64_t to) {
  const wide scaled = (wide{ticks} * to + from / 2) / from;
  return static_cast<std::uint64_t>(scaled);
}

bool timed_sink::pulses(unsigned level, std::span<const std::uint32_t> ticks, std::uint32_t clock) {
  for (const std::uint32_t t : ticks) {
    if (!run(level, t, clock, true)) return false;
    level ^= 1u;
  }
  return true;
}

bool run_sink::runs(unsigned level, std::span<const std::uint32_t> samples) {
  for (const std::uint32_t s : samples) {
    if (!run(level, s)) return false;
    level ^= 1u;
  }
  return true;
}

bool retimer::pulses(unsigned level, std::span<const std::uint32_t> ticks, std::uint32_t clock) {
  if (ticks.empty()) return true;
  // The first the usual way: it sets the rate, or joins the pending run.
  if (!run(level, ticks[0], clock, true)) return false;
  const std::span<const std::uint32_t> rest = ticks.subspan(1);
  if (!fast_ || clock != clock_ || rest.empty()) return timed_sink::pulses(level ^ 1u, rest, clock);
  // Samples of the output's own rate, each at least one: every pulse is a
  // run. The pending one (the first's level) goes, the last stays pending.
  if (!out_->run(level_, pending_)) return false;
  std::uint64_t sum = 0;
  for (const std::uint32_t t : rest) sum += t;
  placed_ += sum;
  level_ = level ^ 1u ^ static_cast<unsigned>((rest.size() - 1) & 1u);
  pending_ = rest.back();
  return out_->runs(level ^ 1u, rest.first(rest.size() - 1));
}

bool retimer::run(unsigned level, std::uint64_t ticks, std::uint32_t clock, bool sampled) {
  if (fast_ && clock == clock_) {
    // Samples of the output's own rate: edges at their sums, no scaling.
    return place(level, placed_ + ticks);
  }
  if (rate_ == 0) rate_ = sampled ? clock : default_rate;
  if (strict_ && sampled && clock != rate_) {
    why_ = "a rate of " + std::to_string(clock) + " Hz, not " + std::to_string(rate_) +
           " Hz as before (--rate resamples)";
    return false;
  }
  if (fast_ && clock == rate_) {
    clock_ = clock;
    return place(level, placed_ + ticks);
  }
  if (fast_ && clock_ != 0) scaled_ = placed_ * std::uint64_t{clock_};
  fast_ = false;
  if (clock != clock_) {
    // In units of the new clock's tick times the rate: off by at most half
    // of one, a few millionths of a sample, once at each change of clock.
    if (clock_ != 0) scaled_ = rescale(scaled_, clock_, clock);
    clock_ = clock;
  }
  scaled_ += ticks * rate_;
  return place(level, (scaled_ + clock_ / 2) / clock_);
}

bool retimer::place(unsigned level, std::uint64_t edge) {
  if (edge <= placed_) return true;
  const std::uint64_t samples = edge - placed_;
  placed_ = edge;
  if (pending_ > 0 && level != level_) {
    if (!out_->run(level_, pending_)) return false;
    pending_ = 0;
  }
  level_ = level;
  pending_ += samples;
  return true;
}

bool retimer::finish() {
  if (pending_ == 0) return true;
  const std::uint64_t samples = pending_;
  pending_ = 0;
  return out_->run(level_, samples);
}

}  // namespace tapefile
