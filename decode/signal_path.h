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
// The steps, per sample of the chosen channel (or of the mix):
//   1. the high-pass (one pole; removes DC and drift), the optional
//      low-pass (two poles), then a centred moving average as wide as about
//      0.7 times the shortest pulse (1, no smoothing, for a clean signal or
//      one with little hiss), measured in the look-ahead for it and then
//      stretch by stretch (smoothing.h);
//   2. the pause gate: the signal is cut in 10 ms segments; a window of
//      five of them (50 ms) whose amplitudes form two clusters (bimodality
//      coefficient (m3^2 + m2^3) / (m4 m2) of at least 0.5; Gaussian hiss
//      has 1/3, a two-level signal 1) and whose RMS is above -66 dBFS is
//      part of a block; if the look-ahead has no such window, so is one
//      whose RMS is four times the hiss measured there. A sample is open
//      when a block lies within 30 ms and the signal's mean square over
//      3 ms around it is at least half the block's, and after that up to
//      the block's last swing past the trigger's thresholds within the
//      3 ms (its last half-cycles may be weaker than its average);
//      elsewhere the tape holds its level (a pause);
//   3. a Schmitt trigger around a tracked midpoint, on open samples: the
//      signal must pass the midpoint by the hysteresis (a share of the
//      tracked level) or by the trigger's floor, whichever is more, before
//      the level changes (the floor: the noise floor, or less where the
//      hiss moves slowly, as hiss in the signal's band does: twice the RMS
//      of white hiss that steps as far from sample to sample, hiss.h);
//      the first change after a pause must pass it by 90% of the level
//      the pulses keep (their mean: steps that overshoot peak beyond it),
//      or by three times the noise floor if that is less. The midpoint and
//      the level follow the peaks of the last pulses;
//   4. the edge's instant is where the signal crosses the midpoint between
//      the mean of the run it ends and the tracked mean of the other
//      level's runs, searched back from the sample that fired to the run's
//      start (else, for the first edge after a pause and where this run or
//      the one before holds fewer than eight sound samples, the run's peak
//      less the tracked half-swing), found between the two sound samples
//      around it (by the area of the one that holds it for a flat
//      two-level signal, else by linear interpolation; the first after a
//      pause from a signal held flat crosses half way from the value held
//      to the level reached) and placed on the tape's sample grid in exact
//      integer time;
//   5. where the gate closes after a tone, whose last half-cycle returns to
//      the midpoint and stays there (no swing follows to fire the trigger),
//      an edge is placed at that return.
// The first look_ahead frames are held back and measured first (channel,
// DC offset, smoothing, noise floor, level, the level before the first
// edge) before anything is decided.
#ifndef DECODE_SIGNAL_PATH_H_
#define DECODE_SIGNAL_PATH_H_

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "decode/filters.h"
#include "decode/run_packer.h"
#include "decode/smoothing.h"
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

// Number of bins of the pulse length histogram: bin b holds lengths from
// 2^b to 2^(b+1) - 1 tape samples.
inline constexpr int histogram_bins = 40;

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

// The number of tape samples for `frames` frames: ceil(frames * T / S).
std::uint64_t tape_samples_for(std::uint64_t frames, std::int64_t sound_rate,
                               std::int64_t tape_rate);

// The first tape sample at or after the instant whole + num / den sound
// samples (num < den), with p tape samples for every q sound samples:
// ceil((whole + num / den) * p / q), exact for any length.
std::uint64_t crossing_sample(std::uint64_t whole, std::uint64_t num, std::uint64_t den,
                              std::int64_t p, std::int64_t q);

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
  // Sums of the powers of the samples of a stretch (for mean, RMS and shape).
  struct moments {
    double n = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  };
  // The pause gate's measure of one of its segments, made by the preparing
  // half so that the deciding half need not (when the trigger sees the
  // filtered signal itself, unsmoothed).
  struct segment_moments {
    std::int64_t index;  // the segment's, 0 the first of the recording
    moments m;
  };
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
  std::uint64_t edges() const { return edges_; }

  // Tape samples out so far (all of them after finish).
  std::uint64_t tape_samples() const { return tape_next_; }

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
  // The steps of measuring the held look-ahead (start): ...
  void start(std::vector<std::int32_t>* signal);
  // ... picks the channel,
  int pick_channel() const;
  // ... high-passes the mono look-ahead (from its mean, so that a constant
  // offset makes no step),
  std::vector<std::int32_t> highpass_look_ahead(const std::vector<std::int32_t>& mono);
  // ... chooses the smoothing's width,
  // and how long the shortest pulse is (*shortest, if measured),
  // (*measuring: the width the pulses were measured at)
  int measure_smoothing(const std::vector<std::int32_t>& hp, std::int64_t* shortest,
                        int* measuring) const;
  // ... and measures the noise floor, the level and the level before the
  // first edge on the smoothed look-ahead; false if it holds no block.
  // (`raw`: the same samples unsmoothed, for the trigger's floor)
  bool measure_levels(const std::vector<std::int32_t>& y, const std::vector<std::int32_t>& raw);
  // Measures them again where the gate first opens at sample n, when the
  // look-ahead held no block: the level before that is the side the
  // first swing leaves.
  void measure_at_first_block(std::int64_t n);

  // Measures the segments that `signal` (the next filtered samples)
  // completes, all that are left if `end`, into *segments.
  void measure_segments(const std::vector<std::int32_t>& signal, bool end,
                        std::vector<segment_moments>* segments);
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
  // How far before the gate closes a tone's last run may begin and still
  // be ended there (see end_tone); its samples are held that long.
  std::int64_t tone_reach() const;
  // The earliest sound sample an edge still to come may take: the tape is
  // known before it.
  std::int64_t undecided_from() const;
  // The deciding half: runs the gate and the trigger over the samples held
  // whose gate is known (all of them when `end`).
  void run(bool end, std::vector<unsigned char>* out);
  // Computes the moments, block marks and nearby block levels of the
  // segments that can be known.
  void update_segments(bool end);
  // Runs the gate and the trigger over samples [from, to) of segment `k`.
  template <bool kObserved>
  void trigger_segment(std::int64_t from, std::int64_t to, std::int64_t k,
                       std::vector<unsigned char>* out);
  // Runs the trigger over samples [from, to), all with the gate open.
  template <bool kObserved>
  void trigger_open(std::int64_t from, std::int64_t to, std::vector<unsigned char>* out);
  // Tells the observer what the trigger has at sample n.
  void report(std::int64_t n);
  // The gate opens at sample n, in the trigger's loop (which keeps the
  // run's sum).
  void reopen(std::int64_t n);
  // Where the gate, about to close at sample n (the energy around it below
  // half the block's), closes: after the block's last swing, if it swings
  // on; else n.
  std::int64_t keep_open(std::int64_t n) const;
  // The gate opens or closes at sample n.
  void gate_change(std::int64_t n, bool open, std::vector<unsigned char>* out = nullptr);
  // Where the gate closes at `n`: ends a tone's last half-cycle, which
  // returns to the midpoint and stays there, with an edge at that crossing.
  void end_tone(std::int64_t n, std::vector<unsigned char>* out);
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
  };
  // The midpoint an edge at sample n (signal t, sign-adjusted) is timed
  // at, sign-adjusted: half way between the mean of the run it ends and
  // the tracked mean of the other level's runs; unset after a pause or
  // where those levels do not lie apart.
  std::optional<std::int64_t> midpoint_by_means(std::int64_t n, std::int32_t t) const;
  // Where edge e's signal crosses `half` (sign-adjusted): the sample after
  // the crossing, searched back from the sample that fired to `lowest`
  // (past `near` only while it falls steeply), or forward to absolute
  // sample `known`; -1 if it does not.
  std::int64_t crossing_at(const found_edge& e, std::int64_t half, std::int64_t lowest,
                           std::int64_t near, std::int64_t known) const;
  // Places, in order, the found edges whose forward look lies before
  // absolute sample `known` (or all of them).
  void place_edges(std::int64_t known, bool all, std::vector<unsigned char>* out);
  // The tape sample where an edge lands: the first whose instant is at or
  // after the crossing. Samples before absolute index `known` are held.
  // *when, if given, gets the crossing's instant in sound samples.
  std::uint64_t tape_sample_of(const found_edge& e, std::int64_t known, double* when) const;
  // Places an edge (fills the tape to it and changes the level).
  void place(const found_edge& e, std::int64_t known, std::vector<unsigned char>* out);
  // Handles an edge found at absolute sound sample `n`, where the signal,
  // sign-adjusted to the level being left, is `t`, below `level`.
  // `half`, if given, is the swing's midpoint (sign-adjusted) to time it at.
  void edge(std::int64_t n, std::int32_t t, std::int32_t level, std::vector<unsigned char>* out,
            std::optional<std::int64_t> half = std::nullopt);
  // At the start of segment k: where no edge fired for two segments in a
  // block though the signal swings, measures the levels again from the
  // last segment (see level_recovery.cc).
  void recover_levels(std::int64_t k);
  // Sets the trigger's thresholds for the level now held.
  void set_threshold();
  // Fills the tape with the output level up to (not including) sample k.
  void fill_to(std::uint64_t k, std::vector<unsigned char>* out);
  // The tape's level for the observer: the trigger's.
  bool out_level_for_observer() const { return mask_ == 0; }
  // Smooths what can be smoothed of the signal held (all of it at the end).
  void extend_smoothed(bool end);
  // Measures the smoothing's width of the stretches held (all at the end).
  void measure_stretches(bool end);
  // The end of the smoothed signal held (absolute).
  std::int64_t smoothed_end() const {
    return sig_first_ + static_cast<std::int64_t>(view_->size());
  }
  // The smoothed signal at absolute sample j (held).
  std::int32_t at(std::int64_t j) const {
    return (*view_)[static_cast<std::size_t>(j - sig_first_)];
  }
  // The filtered signal before smoothing at absolute sample j (held).
  std::int32_t raw(std::int64_t j) const { return sig_[static_cast<std::size_t>(j - sig_first_)]; }

  settings s_;
  std::int64_t rate_p_ = 1;  // tape rate / gcd
  std::int64_t rate_q_ = 1;  // sound rate / gcd
  std::int64_t look_ahead_;  // frames to hold back before deciding
  bool started_ = false;
  std::vector<std::int32_t> held_;     // the look-ahead, interleaved
  std::vector<std::int32_t> mono_;     // the block being prepared
  std::vector<std::int32_t> scratch_;  // the signal between the halves in push
  int chosen_ = -1;
  std::int64_t frames_ = 0;  // frames prepared so far
  std::int64_t window_;      // samples looked back and ahead of an edge

  // Preparing half: filters; the moving average's width.
  filter_state filter_;
  filter_coefs coefs_;
  bool clean_ = false;                      // no hiss: no high-pass, no smoothing
  double hiss_ = 0;                         // the look-ahead's hiss share under its signal
  int width_ = 1;                           // of the moving average, odd
  std::int64_t glitch_ = 0;                 // a pulse this short or shorter is hiss
  std::int64_t loudest_ = 0;                // of the filtered signal so far
  std::vector<std::int32_t> segment_tail_;  // the start of a segment not yet measured
  std::int64_t segments_measured_ = 0;      // segments measured here

  // Deciding half: the filtered signal held, from absolute sample
  // sig_first_; the next sample to decide; the segments.
  std::vector<std::int32_t> sig_;                  // filtered
  std::vector<std::int32_t> smo_;                  // smoothed, when width_ > 1
  std::vector<std::int32_t> pending_;              // filtered, short of a step
  const std::vector<std::int32_t>* view_ = &sig_;  // the one the trigger sees
  std::int64_t smo_sum_ = 0;                       // the moving sum at the last smoothed sample
  int smo_width_ = 0;                              // ... over this many samples
  // The smoothing's width from sample to sample, when it follows the
  // signal (smoothing.h): measured stretch by stretch from stretch_next_,
  // the pulses measured after a moving average of measuring_.
  smoothing::schedule widths_;
  bool follow_ = false;
  std::int64_t stretch_next_ = 0;
  int measuring_ = 1;
  std::vector<std::int64_t> carried_;  // the runs of the half second from carried_from_
  std::int64_t carried_from_ = -1;
  std::vector<std::int32_t> stretch_;  // a half second smoothed for measuring
  std::int64_t sig_first_ = 0;
  std::int64_t next_ = 0;
  std::int64_t segment_;       // samples in a segment
  std::int64_t reach_energy_;  // half the width of the gate's energy window
  struct segment {
    moments m;
    bool shaped = false;       // its window looks like two levels
    bool block = false;        // ... or is loud enough to be a block anyway
    double window_energy = 0;  // mean square of its window
    double near = 0;           // mean square of the nearby blocks, 0: none
  };
  std::deque<segment> segs_;            // from segment seg_first_
  std::vector<segment_moments> given_;  // segments measured by the preparing half
  std::size_t given_used_ = 0;          // ... of which taken
  std::vector<std::int64_t> squares_;   // running sums of squares for the gate
  std::vector<unsigned char> gate_;     // the gate of each sample of a segment
  std::int64_t seg_first_ = 0;
  std::int64_t segs_summed_ = 0;   // segments whose moments are known
  std::int64_t segs_marked_ = 0;   // ... whose block mark is known
  std::int64_t segs_near_ = 0;     // ... whose nearby level is known
  double quiet_;                   // mean square below which nothing is a block
  double loud_ = HUGE_VAL;         // mean square above which any window is one
  bool open_ = false;              // the gate
  bool entry_ = true;              // no edge yet since the gate opened
  bool measured_ = true;           // the levels come from a block
  std::int64_t closed_since_ = 0;  // where the gate closed
  std::int64_t last_run_ = 0;      // the length of the run the last edge ended
  std::int64_t open_until_ = -1;   // the gate is kept open before this sample (keep_open)

  std::vector<found_edge> found_;  // edges not yet placed

  // Trigger: the level held (mask 0: high, -1: low), the current run's
  // peak and the firing threshold, both sign-adjusted to the level held
  // (larger = further into it).
  std::int32_t mask_ = -1;
  std::int32_t peak_ = 0;
  std::int32_t fire_ = 0;
  std::int32_t reach_ = 0;           // a run's swing from its peak to the firing point
  std::int64_t run_sum_ = 0;         // of the current run's samples, sign-adjusted
  std::int64_t run_start_ = 0;       // where the current run began
  std::int32_t amplitude_ = 0;       // half the tracked swing
  std::int32_t peak_high_ = 0;       // tracked peak of high runs
  std::int32_t peak_low_ = 0;        // tracked trough of low runs
  std::int32_t peak_amplitude_ = 0;  // half the swing between them
  std::int32_t high_ = 0;            // tracked level of high runs (peak, or under hiss mean)
  std::int32_t low_ = 0;             // tracked trough of low runs
  std::int32_t plateau_high_ = 0;    // tracked mean of high runs, the level they keep
  std::int32_t plateau_low_ = 0;     // tracked mean of low runs
  std::int64_t hysteresis_q_;        // share of the level, in 1/65536
  std::int32_t floor_ = 1;           // the noise floor's swing
  std::int32_t trigger_floor_ = 1;   // ... the least swing that turns a level in a block
  std::int32_t mid_ = 0;             // the midpoint, for the observer
  std::int32_t swing_ = 0;           // the swing past it that changes the level, likewise

  // Output.
  run_packer packer_;
  std::uint64_t tape_next_ = 0;  // first tape sample not yet out
  std::uint64_t last_edge_ = 0;  // tape sample of the last edge
  std::uint64_t edges_ = 0;
  unsigned last_level_ = 0;  // level of tape sample tape_next_ - 1
  unsigned out_level_ = 0;   // level of the tape after the last placed edge
  statistics stats_;
  std::int32_t clip_high_;  // samples at or above this (or at -2^31) are clipped
};

}  // namespace decode

#endif  // DECODE_SIGNAL_PATH_H_
