// The edge timing: where on the tape's sample grid an edge the trigger
// found lands.
//
// In:  an edge found by the trigger (the sample that fired, the level
//      left, the thresholds), the signal held around it (held_signal.h).
// Out: the first tape sample of the new level, in exact integer time.
//      Tape sample k stands for the instant k / T, sound sample n for n / S
//      (T, S the tape's and the sound's rates).
//
// The edge's instant is where the signal crosses the midpoint between the
// mean of the run it ends and the tracked mean of the other level's runs,
// searched back from the sample that fired to the run's start (else, for
// the first edge after a pause and where this run or the one before holds
// fewer than eight sound samples, the run's peak less the tracked
// half-swing), found between the two sound samples around it (by the area
// of the one that holds it for a flat two-level signal, else by linear
// interpolation; the first after a pause from a signal held flat crosses
// half way from the value held to the level reached; under smoothing, the
// unsmoothed signal's crossing nearest to the smoothed one's).
#ifndef DECODE_EDGE_TIMING_H_
#define DECODE_EDGE_TIMING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "decode/held_signal.h"
#include "decode/smoothing.h"
#include "decode/trigger.h"

namespace decode {

// The number of tape samples for `frames` frames: ceil(frames * T / S).
std::uint64_t tape_samples_for(std::uint64_t frames, std::int64_t sound_rate,
                               std::int64_t tape_rate);

// The first tape sample at or after the instant whole + num / den sound
// samples (num < den), with p tape samples for every q sound samples:
// ceil((whole + num / den) * p / q), exact for any length.
std::uint64_t crossing_sample(std::uint64_t whole, std::uint64_t num, std::uint64_t den,
                              std::int64_t p, std::int64_t q);

// An edge found by the trigger, to be placed once the samples around it
// are known.
struct found_edge {
  std::int64_t n;          // absolute index of the sample that fired
  std::int32_t mask;       // the level left (0: high, -1: low)
  std::int64_t fire;       // the firing threshold, sign-adjusted
  std::int64_t half;       // the swing's midpoint, sign-adjusted
  std::int32_t amplitude;  // half the tracked swing then
  bool entry;              // the first after a pause, from a level held
  std::int64_t from;       // the search for the crossing may reach back to here
  std::int64_t by_peak;    // the midpoint by the level before the edge, sign-adjusted
  std::int64_t start;      // the first sample of the run the edge ends
  std::int64_t sum;        // of that run's samples, sign-adjusted
  std::int32_t floor;      // the noise floor's swing then
};

// The midpoint an edge at sample n (signal t, sign-adjusted) is timed at,
// sign-adjusted: half way between the mean of the run it ends and the
// tracked mean of the other level's runs; unset after a pause or where
// those levels do not lie apart.
std::optional<std::int64_t> midpoint_by_means(const trigger& tr, std::int64_t n, std::int32_t t);

class edge_timing {
 public:
  // `widths`: the smoothing's widths in force; `reach`: the pause gate's.
  edge_timing(const held_signal& held, const smoothing::schedule& widths, std::int64_t sound_rate,
              std::int64_t tape_rate, std::int64_t reach);

  // The edge the trigger `tr` fires at sample n (signal t, sign-adjusted,
  // below `level`); `half`, if given, the swing's midpoint to time it at.
  found_edge find(const trigger& tr, std::int64_t n, std::int32_t t, std::int32_t level,
                  std::optional<std::int64_t> half) const;
  // The tape sample where an edge lands: the first whose instant is at or
  // after the crossing. Samples before absolute index `known` are held;
  // `tape_next`: the first tape sample not yet out. *when, if given, gets
  // the crossing's instant in sound samples.
  std::uint64_t tape_sample_of(const found_edge& e, std::int64_t known, std::uint64_t tape_next,
                               double* when) const;

  // The edges found and not yet placed.
  bool none_held() const { return found_.empty(); }
  // The sample that fired the first of them, else `otherwise`.
  std::int64_t first_held(std::int64_t otherwise) const {
    return found_.empty() ? otherwise : std::min(otherwise, found_.front().n);
  }
  // An edge at sample n follows the last held too closely: hiss crossed
  // and came back.
  bool is_glitch(std::int64_t n) const {
    return !found_.empty() && n - found_.back().n <= widths_.glitch_at(n);
  }
  // The last edge held (there is one).
  const found_edge& last_held() const { return found_.back(); }
  void hold(const found_edge& e) { found_.push_back(e); }
  void drop_last() { found_.pop_back(); }
  // Places, in order, with place(e), the held edges whose forward look lies
  // before absolute sample `known` (or all of them).
  template <class Place>
  void place_edges(std::int64_t known, bool all, Place&& place);
  // Samples looked back and ahead of an edge.
  std::int64_t window() const { return window_; }

 private:
  // An instant between sound samples: whole + num / den.
  struct instant {
    std::uint64_t whole, num, den;
  };
  // A flat two-level signal (one played at another rate), its edge
  // between samples j - 1 and j (sign-adjusted a and b): a sound sample is
  // its interval's average, so the one that holds the edge says where in
  // it the edge lies, by how much of the level left it holds; *at, by the
  // straight line between the two samples, is only near that.
  void by_area(const found_edge& e, std::int64_t j, std::int64_t a, std::int64_t b,
               instant* at) const;
  // Under smoothing, *at says about where; the signal before smoothing,
  // whose edges are sharper, says exactly: its crossing nearest to it.
  void nearest_raw_crossing(const found_edge& e, std::int64_t known, instant* at) const;
  // Where edge e's signal crosses `half` (sign-adjusted): the sample after
  // the crossing, searched back from the sample that fired to `lowest`
  // (past `near` only while it falls steeply), or forward to absolute
  // sample `known`; -1 if it does not.
  std::int64_t crossing_at(const found_edge& e, std::int64_t half, std::int64_t lowest,
                           std::int64_t near, std::int64_t known) const;

  const held_signal& held_;
  const smoothing::schedule& widths_;
  std::int64_t rate_p_ = 1;        // tape rate / gcd
  std::int64_t rate_q_ = 1;        // sound rate / gcd
  std::int64_t window_;            // samples looked back and ahead of an edge
  std::int64_t reach_;             // the pause gate's
  std::vector<found_edge> found_;  // edges not yet placed
};

template <class Place>
void edge_timing::place_edges(std::int64_t known, bool all, Place&& place) {
  std::size_t i = 0;
  for (; i < found_.size(); ++i) {
    const found_edge& e = found_[i];
    if (!all && e.n + std::max(2 * window_, widths_.glitch_at(e.n) + 1) >= known) break;
    place(e);
  }
  found_.erase(found_.begin(), found_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace decode

#endif  // DECODE_EDGE_TIMING_H_
