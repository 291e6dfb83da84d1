// The renderer: turns a tape's one-bit samples into sound samples.
//
// A 0 sample is low (-A), a 1 sample high (+A), swapped when inverted, where
// A = round(10^(level/20) * (2^(bits-1) - 1)).
//
// Time: tape sample k stands for the instant k / T and the interval
// [k - 1/2, k + 1/2) / T; sound sample n for n / S and [n - 1/2, n + 1/2) / S
// (T, S the tape's and the sound's rates); reelrecord reads sound the same
// way. At the tape's own rate each tape sample becomes one sound sample. At
// another rate each sound sample is the signal's average over its interval
// (area sampling), the signal being low outside the tape, in exact integer
// time: with g = gcd(T, S), time is counted in units of 1 / (2 T S / g) s,
// so a tape sample lasts b = 2 S / g units and a sound sample a = 2 T / g,
// and sound sample 0 begins (b - a) / 2 units after tape sample 0. A sound
// sample that holds H units of high signal is round(A * (2H - a) / a), half
// away from zero. Nothing accumulates but the units of the current sound
// sample, so an edge lands on its exact time after any length of tape. The
// sound lasts ceil(bits * S / T) samples. An optional second-order low-pass filter runs on the
// sound samples before they are rounded (and clipped to the width's range).
//
// Samples leave in blocks through a sample_sink, as libsndfile takes them:
// widths 8 and 16 as 16-bit values, 24 as 32-bit values, each with the
// sample in its top bits (an 8-bit sample v as v * 256, a 24-bit one as
// v * 256).
#ifndef REELPLAY_RENDER_H_
#define REELPLAY_RENDER_H_

#include <cstdint>
#include <memory>
#include <span>

#include "tapeimage/bit_order.h"

namespace reelplay {

// Where the sound samples go; each call returns false when they could not
// be taken, which ends the rendering.
class sample_sink {
 public:
  virtual ~sample_sink() = default;
  // Samples of width 8 or 16.
  virtual bool write(std::span<const std::int16_t> samples) = 0;
  // Samples of width 24.
  virtual bool write(std::span<const std::int32_t> samples) = 0;
};

// How to render.
struct render_settings {
  std::uint32_t tape_rate = 44100;   // tape samples a second, above 0
  std::uint32_t sound_rate = 44100;  // sound samples a second, above 0
  unsigned bits = 16;                // sound sample width: 8, 16 or 24
  double level_db = -6;              // the square wave's peak in dBFS, at most 0
  bool invert = false;               // a 1 sample low instead of high
  double lowpass_hz = 0;             // low-pass corner, below sound_rate / 2; 0 for none
  tapeimage::bit_order order = tapeimage::default_bit_order;
};

// The square wave's peak value: round(10^(level_db/20) * (2^(bits-1) - 1)).
std::int32_t amplitude(double level_db, unsigned bits);

// How many sound samples `tape_bits` tape samples become.
std::uint64_t sound_frames(std::uint64_t tape_bits, std::uint32_t tape_rate,
                           std::uint32_t sound_rate);

// Renders a stream handed over in pieces, in bounded memory.
class renderer {
 public:
  renderer(const render_settings& settings, sample_sink* sink);
  ~renderer();
  renderer(const renderer&) = delete;
  renderer& operator=(const renderer&) = delete;

  // Changes the bit order; allowed until the first byte other than 0x00 and
  // 0xff was played (those read the same in either order).
  void set_order(tapeimage::bit_order order);

  // Plays every sample of `bytes`.
  bool play(std::span<const unsigned char> bytes);

  // Plays the first `count` samples (0 to 8) of `byte`: the stream's end.
  bool play_partial(unsigned char byte, unsigned count);

  // Completes the last sound sample and hands over what is left; call once,
  // at the end.
  bool finish();

  // Sound samples made so far.
  std::uint64_t frames() const;

  class engine;

 private:
  std::unique_ptr<engine> engine_;
};

}  // namespace reelplay

#endif  // REELPLAY_RENDER_H_
