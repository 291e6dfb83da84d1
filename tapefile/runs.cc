#include "tapefile/runs.h"

namespace tapefile {

namespace {
__extension__ using wide = unsigned __int128;
}  // namespace

std::uint64_t rescale(std::uint64_t ticks, std::uint64_t from, std::uint64_t to) {
  const wide scaled = (wide{ticks} * to + from / 2) / from;
  return static_cast<std::uint64_t>(scaled);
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
