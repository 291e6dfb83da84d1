// What the schemes share: the common frame around a block's payload (see
// scheme.h: flag, length low byte first, payload, check), names in header
// bytes, and writing pulses with alternating levels.
#ifndef SCHEMES_FRAME_H_
#define SCHEMES_FRAME_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "schemes/scheme.h"

namespace schemes::detail {

// The characters of a name in a header.
inline constexpr std::size_t name_length = 10;

// The payload of `b` with its name, if any, written at `offset` (padded
// with spaces to name_length) when `b` is a header.
std::vector<unsigned char> named_payload(const block& b, std::size_t offset);

// The name held at `offset` of `bytes` (trailing spaces dropped, others
// than printable ASCII as '?'), or empty where the bytes are too short.
std::string name_at(std::span<const unsigned char> bytes, std::size_t offset);

// CRC-16, polynomial 0x1021, starting from 0, bits high first.
std::uint16_t crc16(std::span<const unsigned char> bytes);

// The bytes on tape of `b` in the common frame, with the CRC-16 check when
// `crc`, else the XOR one.
std::vector<unsigned char> common_frame(const block& b, bool crc);

// `bytes`, the bytes on tape of block `index`, with the bit `options` ask
// flipped, if any.
std::vector<unsigned char> flipped(std::vector<unsigned char> bytes, const render_options& options,
                                   std::size_t index);

// Reads the common frame a byte at a time, keeping the payload only.
class frame_reader {
 public:
  explicit frame_reader(bool crc) : crc_(crc) {}
  // Starts again with no bytes.
  void reset();
  // Takes the next byte; true when the frame is whole.
  bool take(unsigned char byte);
  // Whether any byte came.
  bool started() const { return got_ > 0; }
  // The kind the flag gives (data until it came).
  block_kind kind() const { return flag_ == 0 ? block_kind::header : block_kind::data; }
  // Whether a whole frame's check matches.
  bool check_ok() const;
  // The payload so far; moved out once.
  std::vector<unsigned char>& payload() { return payload_; }

 private:
  bool crc_;
  std::size_t got_ = 0;  // bytes taken
  unsigned flag_ = 0xff;
  std::size_t length_ = 0;     // the payload's length, from the frame
  unsigned xor_ = 0xff;        // the XOR check so far
  std::uint16_t crc_sum_ = 0;  // the CRC so far
  unsigned check_ = 0;         // the check bytes read
  std::vector<unsigned char> payload_;
};

// Writes pulses to a sink: each pulse at the level after the one before,
// or at a given level, joined to the pulse before when that is at the same
// level. Holds one pulse back; flush() hands it on.
class pulse_out {
 public:
  explicit pulse_out(const pulse_sink& sink) : sink_(sink) {}
  ~pulse_out() { flush(); }
  pulse_out(const pulse_out&) = delete;
  pulse_out& operator=(const pulse_out&) = delete;
  // A pulse of `seconds` at the other level than the last one.
  void edge(double seconds);
  // A pulse of `seconds` at `high`.
  void hold(double seconds, bool high);
  // Hands on the pulse held back.
  void flush();

 private:
  const pulse_sink& sink_;
  pulse held_{0, false};  // the pulse not yet handed on (length 0: none)
};

// A tone whose phase runs on across changes of frequency: its zero
// crossings become pulses.
class tone_out {
 public:
  explicit tone_out(pulse_out* out) : out_(out) {}
  // `seconds` of a tone of `hertz`.
  void tone(double hertz, double seconds);
  // Ends the half-cycle under way where the tone stops.
  void stop();

 private:
  pulse_out* out_;
  double since_ = 0;  // seconds since the last crossing
  double phase_ = 0;  // half-cycles since the last crossing, under 1
};

// Follows the stages of a block being loaded: the block so far and where
// it goes.
struct block_under_way {
  loaded_block block;
  bool active = false;
  // Starts a block of scheme `name` at `start`.
  void begin(std::string_view name, double start, const lengths& pilot);
  // Hands the block to `sink` with `result`, taking the kind and payload
  // from `frame` and the name from offset `name_offset` of a header.
  void end(const block_sink& sink, frame_reader* frame, outcome result, std::size_t name_offset);
};

// Finds a leader of a nominal half-cycle: a run of at least 128
// half-cycles whose mean over the last 8 stays within 25 % of it (so the
// jitter of a low sample rate passes), none over 2.5 times it. Its lengths
// count the half-cycles within a factor 1.6 of it.
class leader_finder {
 public:
  explicit leader_finder(double half)
      : half_(half),
        low_(half / 1.25),
        high_(half * 1.25),
        each_low_(half / 1.6),
        each_high_(half * 1.6) {}
  // Takes the next half-cycle, of `d` seconds from `t0`.
  void take(double d, double t0) {
    if (idle() && !starts(d)) return;
    take_more(d, t0);
  }
  // Forgets the run.
  void reset();
  // For a run started by pulses[i] with none under way: the index of the
  // pulse after the one that ends it again (take() forgets it there), or
  // of the first pulse over `silence` seconds after i, when either comes
  // within `pulses` and before the run is long enough to be a leader;
  // else i. Such a run leaves nothing behind, so a loader can pass over it.
  std::size_t run_end(std::span<const pulse> pulses, std::size_t i, double silence) const;
  // Whether no run is under way, and whether a half-cycle of `d` would
  // start one.
  bool idle() const { return count_ == 0; }
  bool starts(double d) const { return d >= low_ && d <= high_; }
  // The shortest half-cycle that starts a run.
  double floor() const { return low_; }
  // The nominal half-cycle.
  double half() const { return half_; }
  // Whether the run is long enough to be a leader.
  bool found() const { return count_ >= 128; }
  // Where the run started, its lengths and the tape's speed they give
  // (the measured half-cycle over the nominal one).
  double start() const { return start_; }
  const lengths& measured() const { return lengths_; }
  double speed() const { return lengths_.count > 0 ? lengths_.mean() / half_ : 1.0; }

 private:
  void take_more(double d, double t0);

  double half_;
  double low_, high_;            // the bounds of the mean
  double each_low_, each_high_;  // of a half-cycle counted in the lengths
  std::array<double, 8> last_{};
  double sum_ = 0;
  int count_ = 0;
  double start_ = 0;
  lengths lengths_;
};

// The ends of leader runs (leader_finder::run_end) in a batch, each worked
// out once for all the loaders that hunt one leader.
class run_ends {
 public:
  // A new batch: every end unknown.
  void next_batch() { ++batch_; }
  // The ends for the leader of half-cycle `half` whose runs stop at
  // silence over `silence` seconds, in a batch of `size` pulses.
  class leader {
   public:
    // leader_finder::run_end(pulses, i, silence) of `finder`, hunting this leader.
    std::size_t end(const leader_finder& finder, std::span<const pulse> pulses, std::size_t i) {
      if (known_[i] != *batch_) {
        known_[i] = *batch_;
        ends_[i] = static_cast<std::uint32_t>(finder.run_end(pulses, i, silence_));
      }
      return ends_[i];
    }

   private:
    friend class run_ends;
    double half_ = 0;
    double silence_ = 0;
    const std::uint64_t* batch_ = nullptr;
    std::vector<std::uint64_t> known_;  // the batch each end was worked out in
    std::vector<std::uint32_t> ends_;
  };
  leader* of(double half, double silence, std::size_t size);

 private:
  std::uint64_t batch_ = 0;
  std::vector<std::unique_ptr<leader>> leaders_;
};

// Feeds `batch` to a loader through `feed`, pulse by pulse, except where
// the loader is idle (`idle()`): from there it goes on to the next of the
// batch's pulses over its wake floor `floor` that `wakes` holds for (the
// loader's own test of a pulse that ends its idling, true of no pulse
// under `floor`),
// setting *now, the loader's time, to that pulse's start as feeding the
// pulses passed over would have.
// `pass(i)`, for a pulse i that wakes the loader, is the index to go on
// from: i to feed it, or a later one where the pulses from i on would
// leave the loader as idle as it was.
template <class Idle, class Wakes, class Pass, class Feed>
void feed_hunting(const pulse_batch& batch, double floor, double* now, Idle idle, Wakes wakes,
                  Pass pass, Feed feed) {
  const std::span<const pulse> pulses = batch.pulses;
  const std::span<const std::uint32_t> marks = batch.long_ones(floor);
  std::size_t k = 0;
  for (std::size_t i = 0; i < pulses.size();) {
    if (idle()) {
      for (;;) {
        while (k < marks.size() && marks[k] < i) ++k;
        while (k < marks.size() && !wakes(pulses[marks[k]].seconds)) ++k;
        i = k < marks.size() ? marks[k] : pulses.size();
        if (i == pulses.size()) break;
        const std::size_t next = pass(i);
        if (next == i) break;
        i = next;
      }
      *now = batch.times[i];
      if (i == pulses.size()) return;
    }
    feed(pulses[i++]);
  }
}

// The same where every pulse that wakes the loader is fed.
template <class Idle, class Wakes, class Feed>
void feed_hunting(const pulse_batch& batch, double floor, double* now, Idle idle, Wakes wakes,
                  Feed feed) {
  feed_hunting(
      batch, floor, now, idle, wakes, [](std::size_t i) { return i; }, feed);
}

// Whether `value` lies within a factor `tolerance` of `nominal` either way.
inline bool near(double value, double nominal, double tolerance) {
  return value >= nominal / tolerance && value <= nominal * tolerance;
}

}  // namespace schemes::detail

#endif  // SCHEMES_FRAME_H_
