// The signal path: a recording's sound samples in, a tape's one-bit samples
// out, streaming in bounded memory.
//
// In:  frames of `channels` interleaved signed 32-bit samples, full scale
//      -2^31 .. 2^31 - 1 (what libsndfile's sf_readf_int gives for any
//      format).
// Out: the tape's stream, one-bit samples eight to a byte in the chosen bit
//      order (see run_packer.h). Tape sample k takes the signal's level at
//      the instant k / tape_rate, so F frames at sound rate S give
//      ceil(F * T / S) samples at tape rate T.
//
// The steps, per sample of the chosen channel (or of the mix):
//   1. the high-pass (one pole; removes DC and drift), then the optional
//      low-pass (two poles);
//   2. a Schmitt trigger around a tracked midpoint: the signal must pass the
//      midpoint by the hysteresis (a share of the tracked level) or by the
//      noise floor, whichever is more, before the level changes; the
//      midpoint and the level follow the peaks of the last pulses;
//   3. the crossing's instant is found between the two sound samples around
//      it by linear interpolation and placed on the tape's sample grid in
//      exact integer time.
// The first look_ahead frames are held back and measured first (channel,
// DC offset, level, the level before the first edge) before anything is
// decided.
#ifndef DECODE_SIGNAL_PATH_H_
#define DECODE_SIGNAL_PATH_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "decode/run_packer.h"
#include "tapeimage/bit_order.h"

namespace decode {

// Which channel carries the signal.
enum class channel_mode {
  automatic,  // the strongest over the look-ahead, after DC removal
  one,        // settings::channel (0 = the first, the left of a stereo pair)
  mix,        // the mean of all channels
};

// What the signal path is asked to do.
struct settings {
  std::int64_t sound_rate = 44100;  // frames per second of the recording, > 0
  std::int64_t tape_rate = 44100;   // samples per second of the tape, > 0
  int channels = 1;                 // samples per frame, >= 1
  channel_mode mode = channel_mode::automatic;
  int channel = 0;              // for channel_mode::one: 0 .. channels - 1
  bool invert = false;          // swap the polarity
  double hysteresis = 0.50;     // share of the tracked level, 0 .. 1
  double noise_floor_db = -40;  // dBFS; quieter swings start no edge
  double highpass_hz = 20;      // 0: off
  double lowpass_hz = 0;        // 0: off
  tapeimage::bit_order order = tapeimage::bit_order::msb_first;
  int sample_bits = 16;         // the file's sample width, for counting clipped samples
  bool measure = false;         // collect the figures of `statistics`
  std::int64_t look_ahead = 0;  // frames; 0: the default (about 3 s)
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
};

// The look-ahead frames for `s` when s.look_ahead is 0: 3 seconds, or less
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
  // The filtered signal for `samples` (empty while the look-ahead fills).
  void prepare(std::span<const std::int32_t> samples, std::vector<std::int32_t>* signal);
  // The filtered signal still held at the end.
  void prepare_end(std::vector<std::int32_t>* signal);
  // Decides `signal`, appending complete stream bytes to *out.
  void decide(std::span<const std::int32_t> signal, std::vector<unsigned char>* out);
  // Places the last edges and fills the tape to its last sample.
  void close(std::vector<unsigned char>* out);

  // The channel chosen (0-based), or -1 for the mix; known once the
  // look-ahead is measured (after push has taken it, or after finish).
  int chosen_channel() const { return chosen_; }

  // Level changes in the tape so far.
  std::uint64_t edges() const { return edges_; }

  // Tape samples out so far (all of them after finish).
  std::uint64_t tape_samples() const { return tape_next_; }

  // The figures collected when settings::measure is set.
  const statistics& figures() const { return stats_; }

 private:
  // Measures the held look-ahead, sets up both halves and appends its
  // filtered signal to *signal.
  void start(std::vector<std::int32_t>* signal);
  // Runs `n` samples through the filters.
  void filter(const std::int32_t* in, std::int32_t* out, std::size_t n);
  // Picks the channel from the held look-ahead.
  int pick_channel() const;
  // Turns frames into the mono working signal (full scale 2^23) at `out`,
  // which may be the frames themselves.
  void take_mono(std::span<const std::int32_t> samples, std::int32_t* out);
  // Runs the trigger over the `n` new samples of the signal buffer.
  void trigger_block(std::size_t n, std::vector<unsigned char>* out);
  // An edge found by the trigger, to be placed once the samples around it
  // are known.
  struct found_edge {
    std::int64_t n;     // absolute index of the sample that fired
    std::int32_t mask;  // the level left (0: high, -1: low)
    std::int64_t fire;  // the firing threshold, sign-adjusted
    std::int64_t half;  // the swing's midpoint, sign-adjusted
  };
  // Places, in order, the found edges whose forward look lies before
  // absolute sample `known` (or all of them).
  void place_edges(std::int64_t known, bool all, std::vector<unsigned char>* out);
  // The tape sample where an edge lands: the first whose instant is at or
  // after the crossing, found between the two sound samples around it.
  // Samples before absolute index `known` are held.
  std::uint64_t tape_sample_of(const found_edge& e, std::int64_t known) const;
  // Handles an edge found at absolute sound sample `n`, where the signal,
  // sign-adjusted to the level being left, is `t`, below `level`: places
  // it at once if it can, else keeps it for place_edges.
  void edge(std::int64_t n, std::int32_t t, std::int32_t level, std::vector<unsigned char>* out);
  // Sets the trigger's thresholds for the level now held.
  void set_threshold();
  // Fills the tape with the output level up to (not including) sample k.
  void fill_to(std::uint64_t k, std::vector<unsigned char>* out);

  settings s_;
  std::int64_t rate_p_ = 1;  // tape rate / gcd
  std::int64_t rate_q_ = 1;  // sound rate / gcd
  std::int64_t look_ahead_;  // frames to hold back before deciding
  bool started_ = false;
  std::vector<std::int32_t> held_;     // the look-ahead, interleaved
  std::vector<std::int32_t> mono_;     // the block being prepared
  std::vector<std::int32_t> scratch_;  // the signal between the halves in push
  // The filtered signal: `history` samples before the block, then the block.
  std::vector<std::int32_t> signal_;
  std::vector<found_edge> found_;  // edges not yet placed
  std::int64_t window_;            // samples looked back and ahead of an edge
  int chosen_ = -1;
  std::int64_t index_ = 0;   // absolute index of mono_[0] and of signal_[history]
  std::int64_t frames_ = 0;  // frames prepared so far

  // The state of the high-pass and the low-pass (public for the helpers
  // that run them).
 public:
  struct filter_state {
    std::int64_t dc = 0;  // DC estimate in 1/65536 steps
    std::int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  // The filters' coefficients.
  struct filter_coefs {
    std::int64_t hp = 0;                                  // 1/65536 steps
    std::int64_t hp16 = 0;                                // the same for 16 samples at once
    std::int64_t b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // 1/2^28 steps
  };

 private:
  filter_state filter_;
  filter_coefs coefs_;

  // Trigger: the level held (mask 0: high, -1: low), the signal's last
  // value, the current run's peak and the firing threshold, both
  // sign-adjusted to the level held (larger = further into it).
  std::int32_t mask_ = -1;
  std::int32_t peak_ = 0;
  std::int32_t fire_ = 0;
  std::int32_t reach_ = 0;      // a run's swing from its peak to the firing point
  std::int32_t amplitude_ = 0;  // half the tracked swing
  std::int32_t high_ = 0;       // tracked peak of high runs
  std::int32_t low_ = 0;        // tracked trough of low runs
  std::int64_t hysteresis_q_;   // share of the level, in 1/65536
  std::int32_t floor_;          // the noise floor's swing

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
