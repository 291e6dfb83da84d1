// Worn cassettes for the tests: a scheme's pulses in, the sound a sound card
// records from a real deck out. All arithmetic is double precision and apart
// from the signal path under test.
//
//   pulses (seconds, level) -> the waveform on tape: squares by area for
//   pulse schemes (a pause holds the level, as a machine's output does,
//   and the AC coupling lets it sag), half a sine a half-cycle for tones
//   (a stretch longer than kLongestHalfCycle, a pause, is silence, as no
//   tone's half-cycle is that long); timed through the speed, wow and
//   flutter -> the head's band limit (low-pass, 2 poles) and AC coupling
//   (high-pass, 2 poles), an extra high-pass and low-pass if asked ->
//   scaled so the signal peaks at the level asked -> hiss, white or in the
//   cassette's band, at a signal-to-hiss ratio (the signal's mean square
//   where it plays over the hiss's, whole band), a dropout (the signal, not
//   the hiss, dips for a while in the first block) -> clicks (dust, splices,
//   static: a decaying burst far beyond full scale, clipped there, in the
//   blocks) -> level drift -> DC ->
//   the channels: mono, two in antiphase, or one of two (the other carries
//   hiss of its own at the same level).
#ifndef DECODE_WEAR_TESTUTIL_H_
#define DECODE_WEAR_TESTUTIL_H_

#include <cstdint>
#include <vector>

#include "decode/deck_testutil.h"

namespace decode::wear {

// A stretch of the waveform on tape: its length and its side (1 high, 0 low).
struct pulse {
  double seconds;
  int level;
};

// How the stretches are drawn.
enum class shape {
  square,  // pulse schemes: the level held
  sine,    // tones: each stretch is half a sine of its length
};

// A stretch of tones longer than this is silence (the longest half-cycle
// of a scheme is 0.65 ms); it does not count as playing for the ratio,
// drawn as squares or as tones.
inline constexpr double kLongestHalfCycle = 0.001;

// How the signal reaches the sound file's channels.
enum class layout {
  mono,
  antiphase,   // two channels, the second the first inverted, each with its own hiss
  one_of_two,  // the signal on `channel` only; the other has hiss alone
};

// A deck, a tape's wear and a sound card.
struct conditions {
  std::int64_t rate = 44100;  // of the recording
  double level_dbfs = -6;     // the signal's peak before hiss
  double snr_db = 200;        // 200 or more: no hiss
  bool band_hiss = false;     // hiss in the cassette's band (250-4000 Hz), not white
  double dc = 0;              // full scale 1
  double drift_db = 0;        // the level swings +- this over 12 s
  double wow = 0;             // peak speed deviation (0.01 is 1%)
  double speed = 1;           // the deck's speed (1.08: 8% fast)
  double head_hz = 7000;      // the head's band limit, 0: none
  double ac_hz = 60;          // AC coupling, 0: none
  double highpass_hz = 0;     // a further high-pass (2 poles), 0: none
  double lowpass_hz = 0;      // a further low-pass (2 poles), 0: none
  layout channels = layout::mono;
  int channel = 0;            // the one with the signal, for one_of_two
  double lead_seconds = 0.3;  // silence (hiss) before and after the pulses
  int clicks = 0;             // clipped clicks of 1-10 ms, at random in the blocks
  double dropout_db = 0;      // the signal's dip in the middle of the first block
  double dropout_ms = 0;      // ... and its length (0: none)
  std::uint32_t seed = 1;
};

// The clean waveform of `pulses` as played at `c.rate`, full scale 1 at the
// peak, with the lead before and after, through the speed and the wow.
std::vector<double> render(const std::vector<pulse>& pulses, shape s, const conditions& c);

// The waveform `clean` (at c.rate) through the deck, the hiss and the card.
// The signal's power is measured where `playing` is set (one flag a
// sample; all of it if empty).
deck::recording wear(const std::vector<double>& clean, const std::vector<bool>& playing,
                     const conditions& c);

// Where the rendered waveform of `pulses` plays: samples within a stretch
// no longer than kLongestHalfCycle, or within 2 ms of one.
std::vector<bool> playing(const std::vector<pulse>& pulses, const conditions& c);

// render, then wear.
deck::recording record(const std::vector<pulse>& pulses, shape s, const conditions& c);

// The pulses of a clean recording of squares (a program's output): the
// runs of one sign, each as long as its samples, at `rate`.
std::vector<pulse> pulses_of(const std::vector<double>& samples, std::int64_t rate);

}  // namespace decode::wear

#endif  // DECODE_WEAR_TESTUTIL_H_
