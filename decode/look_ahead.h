// The look-ahead's measurements: what the first seconds of a recording,
// held back before anything is decided, tell of it.
//
// In:  the held frames (interleaved, full scale 2^31) and then the mono
//      working signal (full scale 2^23), high-passed and smoothed.
// Out: the channel whose signal looks most like pulses; the hiss under the
//      signal and whether the recording is clean; the smoothing's width
//      and the shortest pulse; the noise floor, the levels and the level
//      before the first edge, set in the trigger (trigger.h), and the
//      loudness above which any window is a block (window_stats.h).
//
// The same level measure runs again where the gate first opens, when the
// look-ahead held no block.
#ifndef DECODE_LOOK_AHEAD_H_
#define DECODE_LOOK_AHEAD_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/held_signal.h"
#include "decode/trigger.h"
#include "decode/window_stats.h"

namespace decode {

class look_ahead {
 public:
  // `segment`, `quiet`: the pause gate's segment and the mean square below
  // which nothing is a block; `reach`: half the gate's energy window;
  // `noise_floor_db`: the floor asked for, if any (dBFS).
  look_ahead(std::int64_t sound_rate, std::int64_t segment, double quiet, std::int64_t reach,
             std::optional<double> noise_floor_db)
      : rate_(sound_rate),
        segment_(segment),
        quiet_(quiet),
        reach_(reach),
        noise_floor_db_(noise_floor_db) {}

  // The channel of `frames` (interleaved, `channels` a frame) whose
  // look-ahead looks most like pulses: the share of its windows that are
  // blocks (hiss and silence have none); of those within 0.1 of the best,
  // the strongest.
  int pick_channel(const std::vector<std::int32_t>& frames, int channels) const;
  // Measures the hiss under the mono look-ahead's signal; hiss at most
  // 40 dB below the signal is none: the recording is clean.
  void measure_hiss(const std::vector<std::int32_t>& mono);
  bool clean() const { return clean_; }
  // The smoothing's width for the high-passed look-ahead `hp`, and how
  // long the shortest pulse is (*shortest, if measured; *measuring: the
  // width the pulses were measured at).
  int measure_smoothing(const std::vector<std::int32_t>& hp, std::int64_t* shortest,
                        int* measuring) const;
  // Measures the noise floor, the trigger's floor, the levels and the
  // level before the first edge of the smoothed signal `y` (`raw`: the same
  // samples unsmoothed, for the trigger's floor) into *tr (its thresholds
  // set), and the loud level into *marks; false if `y` holds no block.
  // *floor_measured is set if the floor was measured here.
  bool measure_levels(const std::vector<std::int32_t>& y, const std::vector<std::int32_t>& raw,
                      trigger* tr, segment_marks* marks, bool* floor_measured) const;
  // Measures them again where the gate first opens at sample n of
  // `signal`, when the look-ahead held no block: the level before that is
  // the side the first swing leaves.
  void measure_at_first_block(const held_signal& signal, std::int64_t n, trigger* tr,
                              segment_marks* marks, bool* floor_measured) const;

 private:
  // The noise floor: twice the RMS of the windows of `f` far from any
  // block (marked in `block`), at least the lowest.
  static double noise_floor(const window_figures& f, const std::vector<bool>& block);
  // The trigger's floor: as far as white hiss would step in the segments
  // of `raw` far from any block (hiss.h), if that is less than `measured`.
  std::int32_t step_floor(const std::vector<std::int32_t>& raw, const std::vector<bool>& block,
                          double measured) const;
  // The tracked levels by the segments of `y` in blocks.
  void measure_peaks(const std::vector<std::int32_t>& y, const window_figures& f,
                     const std::vector<bool>& block, bool shaped, std::size_t first_block,
                     trigger* tr) const;
  // The level before the first edge of `y`, from where the gate first
  // opens in the block starting at segment first_block.
  void measure_start(const std::vector<std::int32_t>& y, const window_figures& f,
                     std::size_t first_block, trigger* tr) const;

  std::int64_t rate_;
  std::int64_t segment_;
  double quiet_;
  std::int64_t reach_;
  std::optional<double> noise_floor_db_;
  double hiss_ = 0;     // the look-ahead's hiss share under its signal
  bool clean_ = false;  // no hiss: no high-pass, no smoothing
};

}  // namespace decode

#endif  // DECODE_LOOK_AHEAD_H_
