// Reading a tape image's sample stream in order, with its bit order found
// from the signal on the way (see bit_order.h), for every program that
// reads the samples of a tape. The bytes come through a function the
// caller gives (a file it opened), so this stays format code.
//
//   old layout   the stream is everything after the 4-byte rate
//   new layout   the header's data size in bits when the stream holds that
//                many, else the whole stream (short_stream is set)
//
// Leading silence (bytes 0x00 and 0xff) reads the same in either order and
// goes on at once; from the first other byte on, bytes are held back (at
// most the detector's look limit and two reads) until the order is known.
#ifndef TAPEIMAGE_TAPE_STREAM_H_
#define TAPEIMAGE_TAPE_STREAM_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tapeimage/bit_order.h"

namespace tapeimage {

// How a program takes a tape's bit order: found from the signal, or given.
enum class order_choice { find, msb, lsb };

// The choice a word of the command line names (auto, msb or lsb), or nothing.
std::optional<order_choice> parse_order_choice(std::string_view word);

// The order given by `choice`; msb first for order_choice::find, until found.
bit_order given_order(order_choice choice);

// What a tape holds, from its header and length.
struct tape_facts {
  std::int64_t rate = 0;            // from the header
  std::uint64_t stream_offset = 0;  // where the stream starts
  std::uint64_t stream_bytes = 0;   // the bytes after the header
  std::uint64_t bits = 0;           // the samples to read
  bool short_stream = false;        // a new tape whose stream is shorter than its data size
  std::uint32_t data_size = 0;      // a new tape's data size
};

// The facts of a tape of `size` bytes that begins with `head` (its first
// min(size, 40) bytes; old or new layout, not too short).
tape_facts read_facts(std::span<const unsigned char> head, std::uint64_t size);

// Reads the next bytes of the file after its head into `buffer`: all of them
// but at its end, storing the count in *got; false if reading failed.
using read_function = std::function<bool(std::span<unsigned char> buffer, std::size_t* got)>;

// Where the stream's samples go.
class stream_sink {
 public:
  virtual ~stream_sink() = default;
  // The order of the bytes from now on (called once it is known; before
  // that only leading silence arrives, which reads alike either way).
  virtual void set_order(bit_order order) = 0;
  // The next whole bytes; false stops the reading (the sink failed).
  virtual bool take(std::span<const unsigned char> bytes) = 0;
  // The last `bits` samples (1..7), the first ones of `byte`.
  virtual bool take_partial(unsigned char byte, unsigned bits) = 0;
};

// How read_stream went.
struct stream_result {
  bool ok = false;
  bool read_failed = false;  // else the sink stopped it
  std::string why;           // why reading failed, if not the read's own reason
  bit_order_finding finding;
};

// Reads the stream of a tape that begins with `head` (its facts `facts`),
// the rest through `read`, into `sink`, finding the bit order first when
// `find_order`, else with `given`. `progress` hears the whole bytes handed
// on so far.
stream_result read_stream(std::span<const unsigned char> head, const read_function& read,
                          const tape_facts& facts, bool find_order, bit_order given,
                          stream_sink* sink,
                          const std::function<void(std::uint64_t)>& progress = nullptr);

}  // namespace tapeimage

#endif  // TAPEIMAGE_TAPE_STREAM_H_
