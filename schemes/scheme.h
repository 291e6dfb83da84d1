// Real machines' tape schemes: for each, a renderer that turns blocks of
// bytes into the pulses a machine writes, and a loader that finds blocks in
// pulses and checks them as that machine's loader does. Pure code: the
// standard library only, nothing else of the project.
//
// A pulse is a stretch of the signal at one level, its length in seconds
// (any tape rate: a loader never counts samples). A renderer gives the
// pulses from the scheme's published timings: FSK as half-cycles (the zero
// crossings of a continuous-phase tone, so a bit's edges need not fall on a
// crossing), silence (pauses between blocks, the burst scheme's gaps) as one
// long pulse at one level.
//
// The bytes on tape, per scheme (the block's bytes are the payload, the
// frame around them is added by the renderer and taken off by the loader):
//
//   rom          flag (0x00 header, 0xff data), payload, XOR of flag and
//                payload; a header's payload holds the 10-char name at
//                offset 1. The block ends where the pulses stop.
//   all others   the common frame: flag (0x00 header, 0xff data), length of
//                the payload (2 bytes, low byte first), payload, check.
//                The check is one byte, 0xff XOR every byte before it, or
//                for crc1200 the CRC-16 (polynomial 0x1021, start 0, high
//                byte first) of every byte before it. A header's payload
//                holds the 10-char name at offset 0.
//
// A name shorter than 10 characters is padded with spaces; the renderer
// writes a block's name into its header bytes (growing them if needed).
//
// Schemes (nominal timings; the loaders' tolerances in their files):
//
//   rom         pulse width at 3.5 MHz: pilot 2168 T (8063 pulses before a
//               header, 3223 before data), sync 667 + 735 T, bit 0 = two
//               pulses of 855 T, 1 = two of 1710 T, MSB first; 1 s pauses
//   fsk1200     0 = one cycle of 1200 Hz, 1 = two of 2400 Hz; start bit,
//               8 data bits LSB first, 2 stop bits; leaders of 16000
//               (header) and 4000 (data) cycles of 2400 Hz
//   fsk2400     the same at 2400 baud: 2400 / 4800 Hz
//   kcs300      300 baud: 0 = four cycles of 1200 Hz, 1 = eight of 2400;
//               start bit, 8 data bits LSB first, 2 stop bits; 5 s leader
//               of 2400 Hz
//   crc1200     as fsk1200 with 1 stop bit, a 5 s leader of 2400 Hz and
//               the CRC-16 check
//   bell202     1200 baud, continuous phase: 1 (mark) 1200 Hz, 0 (space)
//               2200 Hz; start bit, 8 data bits LSB first, 1 stop bit;
//               2 s leader of mark
//   three-pulse full cycles of 390 (short), 536 (medium), 698 (long) us;
//               10 s leader of short; a byte = marker (long, medium), 8
//               bits LSB first, (short, medium) = 0, (medium, short) = 1,
//               then a parity bit making the ones odd
//   bursts      a bit = 4 (0) or 9 (1) pulses of 150 us high and 150 us
//               low, then 1300 us of silence (low); bits MSB first;
//               5 s of silence before a block (the loader takes 4 ms)
//   fsk600      600 baud, continuous phase: 1 = 5327 Hz, 0 = 3995 Hz;
//               start bit, 8 data bits LSB first, 2 stop bits; 2 s leader
//               of 5327 Hz
//   leader770   10 s leader of 770 Hz, a sync half-cycle pair (200 + 250
//               us), then 0 = one cycle of 2 kHz, 1 = one of 1 kHz, MSB
//               first
#ifndef SCHEMES_SCHEME_H_
#define SCHEMES_SCHEME_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace schemes {

// A stretch of the signal at one level.
struct pulse {
  double seconds = 0;
  bool high = false;
};

// What a block holds, as its flag says.
enum class block_kind { header, data };

// A block to render: its payload, its kind and its name (header blocks of
// the schemes that have names).
struct block {
  block_kind kind = block_kind::data;
  std::vector<unsigned char> bytes;
  std::string name;
};

// How loading a block went.
enum class outcome { ok, checksum, parity, framing, cut_off };

// "ok", "checksum", "parity", "framing" or "cut off".
std::string_view outcome_name(outcome result);

// "header" or "data".
std::string_view kind_name(block_kind kind);

// Pulse lengths seen: their count, mean and spread (standard deviation), in
// seconds, kept as sums about the first length (no division a length).
struct lengths {
  std::uint64_t count = 0;
  double first = 0;  // the first length, which the sums are taken about
  double sum = 0;    // of the lengths less the first
  double sum2 = 0;   // of their squares
  void add(double seconds) {
    if (count == 0) first = seconds;
    const double d = seconds - first;
    ++count;
    sum += d;
    sum2 += d * d;
  }
  double mean() const;    // 0 for none
  double spread() const;  // standard deviation; 0 for fewer than two
};

// A block a loader found.
struct loaded_block {
  double start = 0;         // seconds from the first pulse fed
  std::string_view scheme;  // the scheme's name in the table
  block_kind kind = block_kind::data;
  std::vector<unsigned char> bytes;  // the payload, as far as it loaded
  std::string name;                  // a header's name, else empty
  outcome result = outcome::ok;
  lengths pilot;    // the leader's pulses (half-cycles)
  lengths shorter;  // the shorter of the two pulses (half-cycles) bits are made of
  lengths longer;   // the longer of the two
};

// Where a renderer's pulses go.
using pulse_sink = std::function<void(const pulse&)>;
// Where a loader's blocks go, each as soon as it ends.
using block_sink = std::function<void(loaded_block&&)>;

// How to render: shorter leaders for tests, the pause after each block.
struct render_options {
  double leader = 1.0;  // share of the published leader length
  double pause = 1.0;   // seconds of silence after each block
  // For tests of loaders: flips bit flip_bit (0 = the lowest of the first
  // byte) of the bytes on tape of block flip_block, after the check (and a
  // three-pulse byte's parity) is made: a bit flipped on the tape.
  std::size_t flip_block = static_cast<std::size_t>(-1);
  std::size_t flip_bit = 0;
};

namespace detail {
class run_ends;
}  // namespace detail

// Pulses handed to every loader together (see feeder), with what lets an
// idle loader pass over the pulses too short to start its blocks without
// reading each of them.
struct pulse_batch {
  std::span<const pulse> pulses;
  // times[i]: the seconds from the first pulse fed to the start of pulse
  // i, summed pulse by pulse from 0 as a loader fed one at a time sums
  // them (so the same to the last bit); times[pulses.size()] is the end.
  std::span<const double> times;
  // The indexes of the pulses of at least `floor` seconds, in order.
  struct marks {
    double floor = 0;
    std::span<const std::uint32_t> long_ones;
  };
  // Such lists for rising floors, the first of all the pulses of the
  // lowest floor; a loader takes the last one whose floor is at most its
  // own.
  std::span<const marks> lists;
  // The list for a loader of wake floor `floor`.
  std::span<const std::uint32_t> long_ones(double floor) const;
  // Where the leader runs that start at the batch's pulses end, worked out
  // once for all the loaders that hunt the same leader (none: each works
  // them out alone).
  detail::run_ends* run_ends = nullptr;
};

// A streaming loader: fed pulses one at a time, it hands each block found
// to its sink. Its memory is one block's bytes and a few counters.
class loader {
 public:
  virtual ~loader() = default;
  // The next pulse.
  virtual void feed(const pulse& p) = 0;
  // The next pulses, as feed would take them one by one, from a batch
  // whose floor is at most wake_floor().
  virtual void feed_batch(const pulse_batch& batch) {
    for (const pulse& p : batch.pulses) feed(p);
  }
  // The shortest pulse that can end the loader's idling (looking for a
  // block with nothing under way): shorter ones only move its time on.
  virtual double wake_floor() const { return 0; }
  // The end of the tape: a block under way ends cut off.
  virtual void finish() = 0;
};

// Hands pulses to loaders in batches: each pulse's start time summed once
// for all of them, and the pulses long enough to wake the shortest-waking
// loader listed, so that an idle loader jumps from one to the next.
class feeder {
 public:
  // Hands on the pulses when `batch` of them are held (at most 65536).
  explicit feeder(std::vector<std::unique_ptr<loader>> loaders, std::size_t batch = 4096);
  ~feeder();
  feeder(const feeder&) = delete;
  feeder& operator=(const feeder&) = delete;
  // The next pulse, held until flush() or the batch is full.
  void add(const pulse& p) {
    pulses_[held_++] = p;
    if (held_ == batch_) flush();
  }
  // The pulses held.
  std::size_t held() const { return held_; }
  // Hands the pulses held to every loader.
  void flush();
  // Hands them on and ends the tape for every loader.
  void finish();

 private:
  std::vector<std::unique_ptr<loader>> loaders_;
  std::size_t batch_;
  std::vector<double> floors_;  // of the lists: the lowest wake floor, then rising by 1.5 at least
  double now_ = 0;              // the seconds handed on
  std::vector<pulse> pulses_;   // batch_ of them, the first held_ held
  std::size_t held_ = 0;
  std::vector<double> times_;
  std::vector<std::vector<std::uint32_t>> long_ones_;  // a list for each floor
  std::vector<pulse_batch::marks> lists_;
  std::unique_ptr<detail::run_ends> run_ends_;
};

// A scheme: its name, a line on it, its renderer and its loader.
struct scheme {
  std::string_view name;
  std::string_view summary;
  void (*render)(std::span<const block> blocks, const render_options& options,
                 const pulse_sink& sink);
  std::unique_ptr<loader> (*make_loader)(block_sink sink);
};

// Every scheme, in the order listed above.
std::span<const scheme> all();

// The scheme called `name`, or nullptr.
const scheme* find(std::string_view name);

// The pulses of `blocks` in `s`, all in memory.
std::vector<pulse> render(const scheme& s, std::span<const block> blocks,
                          const render_options& options = {});

// The blocks `s` finds in `pulses`, the tape ending after them.
std::vector<loaded_block> load(const scheme& s, std::span<const pulse> pulses);

}  // namespace schemes

#endif  // SCHEMES_SCHEME_H_
