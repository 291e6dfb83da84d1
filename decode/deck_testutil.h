// A cassette deck for the tests: known tape samples in, a recording of them
// out, made the way a deck and a sound card would make it. All arithmetic
// is double precision and independent of the signal path under test.
//
//   tape level 0/1 -> square wave of +-level, sampled by area (each sound
//   sample is the wave's mean over its interval; wow and flutter warp the
//   instants) -> high-pass (2 poles) -> low-pass (2 poles) -> hiss
//   (white noise through the same low-pass) -> level drift -> DC offset ->
//   polarity -> the channel(s).
#ifndef DECODE_DECK_TESTUTIL_H_
#define DECODE_DECK_TESTUTIL_H_

#include <cstdint>
#include <vector>

namespace decode::deck {

// A tape: one level (0 or 1) per tape sample.
struct tape {
  std::int64_t rate = 44100;
  std::vector<std::uint8_t> levels;
};

// A tape-like stream at `rate` Hz: a lead of silence, then blocks of a
// pilot tone, a sync pulse and data bits (two pulses a bit, long for 1,
// short for 0) with pauses between, as the commonest home computers
// record, and a second kind of block of two tones (2400 Hz and 1200 Hz
// cycles). Pulse lengths scale with the rate; random data from `seed`.
tape tape_like(std::int64_t rate, std::uint32_t seed, bool starts_high = false,
               double lead_seconds = 0.5);

// The instants at which a tape's level changes, in tape samples (edge k
// sits between sample k - 1 and k), and the tape's level at the start.
struct edges {
  unsigned first_level = 0;
  std::vector<std::int64_t> at;
};
// The three kinds of block that home computers record.
enum class scheme {
  pulse_width,  // a pilot tone, a sync pulse, bits of two pulses (11 or 22 samples each)
  tones,        // a 2400 Hz leader, bytes of 1200 Hz (0) and 2400 Hz (1) cycles
  turbo,        // the first with short pulses: pilot 14, bits of 6 or 12 samples
};

// A stream of `blocks` blocks of one scheme at `rate` Hz, with a lead of
// `lead_seconds` at the low level and a pause of `pause_seconds` after each
// block. Each pulse-width or turbo block holds `bytes` random bytes and a
// last byte that makes their exclusive or 0; *contents, if given, gets
// each block's bytes (with that last one).
tape scheme_tape(std::int64_t rate, std::uint32_t seed, scheme kind, int blocks, int bytes,
                 double lead_seconds, double pause_seconds,
                 std::vector<std::vector<std::uint8_t>>* contents = nullptr);

// A loader of pulse-width and turbo blocks as a machine's would read them
// from a tape's edges: a pilot of at least 200 pulses near the pilot's
// length, a sync pulse shorter than half of it, then bytes of eight bits
// (two pulses each; long for 1) until a pulse longer than the pilot's or the
// tape's end. A block loads when its bytes' exclusive or is 0; the blocks
// that load, in order.
std::vector<std::vector<std::uint8_t>> load_blocks(const edges& e, scheme kind);

// Random samples, each 0 or 1 with equal chance.
tape random_bits(std::int64_t rate, std::size_t count, std::uint32_t seed);

edges edges_of(const tape& t);
// The same for a packed stream of `count` samples: the first sample of a
// byte in its most significant bit, or with `lsb` in its least.
edges edges_of_stream(const std::vector<unsigned char>& stream, std::uint64_t count, bool lsb);

// How the deck plays and the card records.
struct deck_settings {
  std::int64_t sound_rate = 44100;
  double low_cut_hz = 100;    // 0: none
  double high_cut_hz = 8000;  // 0: none
  double snr_db = 200;        // signal power in the blocks over hiss power
  double level = 0.25;        // peak of the square wave, full scale 1
  double dc = 0;              // offset added, full scale 1
  double drift_db = 0;        // the level swings by +- this, slowly
  double wow = 0;             // peak speed deviation (0.005 is 0.5%)
  bool invert = false;        // swap the polarity
  int channels = 1;
  int signal_channel = 0;       // the channel that carries the signal
  double other_gain = 0;        // what the other channels carry of it (-1: out of phase)
  double other_hiss_db = -200;  // hiss on the other channels, against the signal's power
  bool white_hiss = false;      // the hiss is white, not band-limited by the deck
  std::uint32_t seed = 1;
};

// A recording: interleaved samples, full scale 1, and where each tape edge
// really lies in it, in tape samples (wow moves them).
struct recording {
  std::vector<double> samples;
  int channels = 1;
  std::vector<double> edge_at;  // one per edge of edges_of(tape)
};
recording record(const tape& t, const deck_settings& d);

// Hiss alone, `count` samples, unscaled: each a sum of four uniform numbers
// (near enough to normal) from a xorshift generator started at `seed`,
// softened a little by a one-pole low-pass.
std::vector<double> hiss(std::size_t count, std::uint64_t seed = 88172645463325252u);

// The recording as libsndfile reads it with sf_readf_int: full scale 2^31,
// clipped, rounded to a sample of `bits` bits (8, 16, 24 or 32).
std::vector<std::int32_t> to_int32(const recording& r, int bits);

}  // namespace decode::deck

#endif  // DECODE_DECK_TESTUTIL_H_
