// The signal path: a recording's sound samples in, a tape's one-bit samples
// out, streaming in bounded memory.
//
// In:  frames of `channels` interleaved signed 32-bit samples, full scale
//      -2^31 .. 2^31 - 1 (what libsndfile's sf_readf_int gives for any
//      format).
// Out: the tape's stream, one-bit samples eight to a byte in the chosen bit
//      order (see run_packer.h). Time: tape sample k stands for the instant
//      k / T and the interval [k - 1/2, k + 1/2) / T, sound sample n for
//      n / S and [n - 1/2, n + 1/2) / S (T, S the tape's and the sound's
//      rates); tape sample k takes the level the tape has at its instant,
//      so F frames give ceil(F * T / S) tape samples.
//
// The stages, each in a file of its own with its own state, chained here
// per sample of the chosen channel (or of the mix):
//   1. the look-ahead's measurements (look_ahead.h): the first look_ahead
//      frames are held back and measured first (channel, hiss, smoothing,
//      noise floor, levels, the level before the first edge) before
//      anything is decided;
//   2. the filters (filters.h: the one-pole high-pass, which removes DC
//      and drift, and the optional two-pole low-pass), then a centred
//      moving average as wide as about 0.7 times the shortest pulse (1, no
//      smoothing, for a clean signal or one with little hiss), measured in
//      the look-ahead and then stretch by stretch (smoothing.h);
//   3. the windowed statistics of 10 ms segments (window_stats.h) and the
//      pause gate over them (pause_gate.h): outside blocks the tape holds
//      its level;
//   4. the trigger (trigger.h), a Schmitt trigger around a tracked
//      midpoint, on the samples the gate lets through;
//   5. the edge timing (edge_timing.h): each edge's instant where the
//      signal crosses the midpoint, placed on the tape's sample grid in
//      exact integer time;
//   6. the output fill (tape_fill.h): the tape's samples up to each edge,
//      packed eight to a byte (run_packer.h).
// The signal held between them is held_signal.h's.
#ifndef DECODE_SIGNAL_PATH_H_
#define DECODE_SIGNAL_PATH_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "decode/edge_timing.h"
#include "decode/filters.h"
#include "decode/held_signal.h"
#include "decode/look_ahead.h"
#include "decode/pause_gate.h"
#include "decode/smoothing.h"
#include "decode/tape_fill.h"
#include "decode/trigger.h"
#include "decode/window_stats.h"
#include "tapeimage/bit_order.h"

namespace decode {

// Sees what the trigger sees, for a program that draws it. Values are in
// full scale units (1.0 is a full-scale sample), after the filters and the
// smoothing; frames count from 0, the first of the recording.
struct signal_observer {
  virtual ~signal_observer() = default;
  // Frame `frame`: `signal` is the value the trigger compares with the
  // thresholds below which it turns low and above which it turns high;
  // `level` is the tape's level there (held through a pause).
  virtual void frame(std::int64_t frame, float signal, float low_threshold, float high_threshold,
                     bool level) = 0;
  // An edge: its instant in sound samples, the first tape sample of the
  // new level, and that level.
  virtual void edge(double sound_time, std::int64_t tape_sample, bool level) {
    (void)sound_time;
    (void)tape_sample;
    (void)level;
  }
};

// Which channel carries the signal.
enum class channel_mode {
  automatic,  // the one whose look-ahead looks most like pulses (two levels)
  one,        // settings::channel (0 = the first, the left of a stereo pair)
  mix,        // the mean of all channels
};

// What the signal path is asked to do.
struct settings {
  std::int64_t sound_rate = 44100;  // frames per second of the recording, > 0
  std::int64_t tape_rate = 44100;   // samples per second of the tape, > 0
  int channels = 1;                 // samples per frame, >= 1
  channel_mode mode = channel_mode::automatic;
  int channel = 0;                       // for channel_mode::one: 0 .. channels - 1
  bool invert = false;                   // swap the polarity
  double hysteresis = 0.50;              // share of the tracked level, 0 .. 1
  std::optional<double> noise_floor_db;  // dBFS; quieter swings start no edge; unset: measured
  double highpass_hz = 20;               // 0: off
  double lowpass_hz = 0;                 // 0: off
  tapeimage::bit_order order = tapeimage::bit_order::msb_first;
  int sample_bits = 16;                 // the file's sample width, for counting clipped samples
  bool measure = false;                 // collect the figures of `statistics`
  std::int64_t look_ahead = 0;          // frames; 0: the default (about 8 s)
  int smoothing = 0;                    // moving average width in sound samples; 0: measured
  signal_observer* observer = nullptr;  // sees every frame and edge, if set
  // Takes the stream bytes collected so far (and clears them) when a long
  // stretch of one level would make them more than about 256 KiB, so that
  // memory stays bounded however long the stretch; if unset, they collect.
  std::function<void(std::vector<unsigned char>*)> spill;
};

// What was measured on the chosen channel (all counts are samples of it).
struct statistics {
  std::uint64_t samples = 0;
  std::int64_t peak = 0;                                      // largest magnitude, full scale 2^23
  double sum = 0;                                             // of the samples, full scale 2^23
  double sum_squares = 0;                                     // of the samples, full scale 2^23
  std::uint64_t clipped = 0;                                  // samples at the format's full scale
  std::array<std::uint64_t, histogram_bins> pulse_lengths{};  // between two edges
  double noise_floor = 0;          // the swing floor used, full scale 2^23
  bool floor_measured = false;     // it was measured from the recording
  std::uint64_t pauses = 0;        // stretches where the tape held its level
  std::uint64_t pause_frames = 0;  // frames in them
  int smoothing = 1;               // the moving average's width in frames, in the look-ahead
  int smoothing_least = 1;         // the narrowest it took after, where it follows the signal
  int smoothing_most = 1;          // ... and the widest
};

// The look-ahead frames for `s` when s.look_ahead is 0: 8 seconds, or less
// so that the held frames take at most 4 MiB.
std::int64_t default_look_ahead(const settings& s);

// The signal path of one recording.
class signal_path {
 public:
  explicit signal_path(const settings& s);

  // Takes the next frames (interleaved, a whole number of frames); appends
  // the stream bytes that are complete to *out.
  void push(std::span<const std::int32_t> samples, std::vector<unsigned char>* out);

  // Ends the recording: decides what is still held, fills the tape up to
  // its last sample and appends the remaining bytes to *out.
  void finish(std::vector<unsigned char>* out);

  // push and finish in two halves that may run on two threads, one each,
  // if what one half gives reaches the other through a synchronised hand
  // over (a queue under a mutex): the preparing half turns frames into
  // the filtered signal, the deciding half turns that into the stream.
  //   prepare(frames), ..., prepare_end()   on one thread, in order;
  //   decide(signal), ..., close()           on the other, in the same order,
  // close only after prepare_end.
  // Sums of the powers of the samples of a stretch (window_stats.h).
  using moments = decode::moments;
  // The pause gate's measure of one of its segments, made by the preparing
  // half so that the deciding half need not (when the trigger sees the
  // filtered signal itself, unsmoothed).
  using segment_moments = decode::segment_moments;
  // The filtered signal for `samples` (empty while the look-ahead fills);
  // with `segments`, also the measures of the segments it completes.
  void prepare(std::span<const std::int32_t> samples, std::vector<std::int32_t>* signal,
               std::vector<segment_moments>* segments = nullptr);
  // The filtered signal still held at the end (and the last segments').
  void prepare_end(std::vector<std::int32_t>* signal,
                   std::vector<segment_moments>* segments = nullptr);
  // Decides `signal`, appending complete stream bytes to *out; `segments`
  // are what prepare gave with it, if asked.
  void decide(std::span<const std::int32_t> signal, std::vector<unsigned char>* out) {
    decide(signal, {}, out);
  }
  void decide(std::span<const std::int32_t> signal, std::span<const segment_moments> segments,
              std::vector<unsigned char>* out);
  // Places the last edges and fills the tape to its last sample.
  void close(std::vector<unsigned char>* out);

  // The channel chosen (0-based), or -1 for the mix; known once the
  // look-ahead is measured (after push has taken it, or after finish).
  int chosen_channel() const { return chosen_; }

  // Level changes in the tape so far.
  std::uint64_t edges() const { return fill_.edges(); }

  // Tape samples out so far (all of them after finish).
  std::uint64_t tape_samples() const { return fill_.next(); }

  // The largest magnitude of the filtered signal prepared so far, full scale
  // 2^23 (on the preparing thread, or once it has ended).
  std::int64_t loudest() const { return loudest_; }

  // Replaces settings::spill.
  void set_spill(std::function<void(std::vector<unsigned char>*)> spill) {
    s_.spill = std::move(spill);
  }

  // The figures collected when settings::measure is set.
  const statistics& figures() const { return stats_; }

 private:
  // Measures the held look-ahead and hands its filtered signal on.
  void start(std::vector<std::int32_t>* signal);
  // High-passes the mono look-ahead (from its mean, so that a constant
  // offset makes no step; not at all if `clean`).
  std::vector<std::int32_t> highpass_look_ahead(const std::vector<std::int32_t>& mono, bool clean);
  // Measures the levels of the smoothed look-ahead `y` (`raw`: the same
  // samples unsmoothed) into the trigger; false if it holds no block.
  bool measure_levels(const std::vector<std::int32_t>& y, const std::vector<std::int32_t>& raw);
  // Measures them again where the gate first opens at sample n, when the
  // look-ahead held no block.
  void measure_at_first_block(std::int64_t n);
  // Notes the floor and the level the levels' measure set.
  void note_levels(bool floor_measured);
  // Takes the largest magnitude of the filtered `signal` into loudest_.
  void note_loudest(const std::vector<std::int32_t>& signal);
  // Runs `n` samples through the filters, appending them to *out.
  void filter(const std::int32_t* in, std::size_t n, std::vector<std::int32_t>* out);
  // Turns frames into the mono working signal (full scale 2^23) at `out`,
  // which may be the frames themselves.
  void take_mono(std::span<const std::int32_t> samples, std::int32_t* out);

  // Takes the next kBlockFrames samples of the filtered signal (fewer only
  // at the end) and decides what they let it. The deciding half goes in
  // these steps whatever the pieces it is given, so that the tape does not
  // depend on how the recording was cut.
  void decide_step(std::span<const std::int32_t> signal, std::vector<unsigned char>* out);
  // Smooths what can be smoothed of the signal held (all of it at the end).
  void extend_smoothed(bool end);
  // The earliest sound sample an edge still to come may take: the tape is
  // known before it.
  std::int64_t undecided_from() const;
  // The deciding half: runs the gate and the trigger over the samples held
  // whose gate is known (all of them when `end`).
  void run(bool end, std::vector<unsigned char>* out);
  // What the pause gate hands its runs to (pause_gate::run).
  template <bool kObserved>
  struct gate_runs;
  // Runs the gate and the trigger over samples [from, to) of segment `k`.
  template <bool kObserved>
  void gate_segment(std::int64_t from, std::int64_t to, std::int64_t k,
                    std::vector<unsigned char>* out);
  // Runs the trigger over samples [from, to), all with the gate open.
  template <bool kObserved>
  void trigger_open(std::int64_t from, std::int64_t to, std::vector<unsigned char>* out);
  // Tells the observer what the trigger has at sample n.
  void report(std::int64_t n);
  // The gate opens at sample n after `pause` samples closed.
  void reopen(std::int64_t n, std::int64_t pause);
  // The gate closes at `n`: ends a tone's last half-cycle, which returns
  // to the midpoint and stays there, with an edge at that crossing.
  void end_tone(std::int64_t n, std::vector<unsigned char>* out);
  // Handles an edge found at absolute sound sample `n`, where the signal,
  // sign-adjusted to the level being left, is `t`, below `level`; the
  // trigger's run_sum holds the run's sum with `t`, and after it the next
  // run's.
  // `half`, if given, is the swing's midpoint (sign-adjusted) to time it at.
  void edge(std::int64_t n, std::int32_t t, std::int32_t level, std::vector<unsigned char>* out,
            std::optional<std::int64_t> half = std::nullopt);
  // Places an edge (fills the tape to it and changes the level); samples
  // before absolute index `known` are held.
  void place(const found_edge& e, std::int64_t known, std::vector<unsigned char>* out);

  settings s_;
  statistics stats_;
  std::int64_t look_ahead_;    // frames to hold back before deciding
  std::int64_t segment_;       // samples in a segment of the pause gate
  std::int64_t reach_energy_;  // half the width of the gate's energy window
  bool started_ = false;
  std::vector<std::int32_t> held_;     // the look-ahead, interleaved
  std::vector<std::int32_t> mono_;     // the block being prepared
  std::vector<std::int32_t> scratch_;  // the signal between the halves in push
  int chosen_ = -1;
  std::int64_t frames_ = 0;  // frames prepared so far
  std::int32_t clip_high_;   // samples at or above this (or at -2^31) are clipped

  // Preparing half: filters; the moving average's width.
  filter_state filter_;
  filter_coefs coefs_;
  int width_ = 1;             // of the moving average in the look-ahead, odd
  std::int64_t glitch_ = 0;   // a pulse this short or shorter is hiss, there
  std::int64_t loudest_ = 0;  // of the filtered signal so far
  segment_meter meter_;       // the segments' measures, when unsmoothed

  // Deciding half: the stages, the signal held between them, the next
  // sample to decide.
  held_signal signal_;
  std::vector<std::int32_t> pending_;  // filtered, short of a step
  smoothing::smoother smoother_;
  segment_marks marks_;
  look_ahead ahead_;
  trigger trigger_;
  pause_gate gate_;
  edge_timing timing_;
  tape_fill fill_;
  std::int64_t next_ = 0;
  bool measured_ = true;  // the levels come from a block
};

}  // namespace decode

#endif  // DECODE_SIGNAL_PATH_H_
