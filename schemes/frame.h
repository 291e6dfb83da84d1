// What the schemes share: the common frame around a block's payload (see
// scheme.h: flag, length low byte first, payload, check), names in header
// bytes, and writing pulses with alternating levels.
#ifndef SCHEMES_FRAME_H_
#define SCHEMES_FRAME_H_

#include <cstddef>
#include <cstdint>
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
  std::size_t got_ = 0;       // bytes taken
  unsigned flag_ = 0xff;
  std::size_t length_ = 0;    // the payload's length, from the frame
  unsigned xor_ = 0xff;       // the XOR check so far
  std::uint16_t crc_sum_ = 0; // the CRC so far
  unsigned check_ = 0;        // the check bytes read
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

// Whether `value` lies within a factor `tolerance` of `nominal` either way.
inline bool near(double value, double nominal, double tolerance) {
  return value >= nominal / tolerance && value <= nominal * tolerance;
}

}  // namespace schemes::detail

#endif  // SCHEMES_FRAME_H_
