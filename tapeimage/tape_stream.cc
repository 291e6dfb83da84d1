/*
 * Turns a tape's head and length into its facts, then streams its samples to a sink. read_stream
 * asks stream_pieces for pieces of at most 64 KiB, served from the head's stream bytes before any
 * read, and hands whole bytes on, keeping a last partial byte for take_partial. While the order is
 * sought, bytes past the leading silence wait in pending until settle sets the order and flushes
 * them.
 */
#include "tapeimage/tape_stream.h"

#include <algorithm>
#include <vector>

#include "tapeimage/layout.h"
#include "tapeimage/le32.h"
#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"

namespace tapeimage {

namespace {

// Bytes of the tape read at a time.
constexpr std::size_t kReadSize = 64 * 1024;

// The stream's bytes piece by piece: first those the head already holds
// (an old tape's stream starts in it), then those read.
class stream_pieces {
 public:
  // For an old tape the head's bytes past the 4-byte rate are stream bytes; a head no longer than
  // the offset gives none.
  stream_pieces(std::span<const unsigned char> head, std::uint64_t offset,
                const read_function& read)
      : head_(head.size() > offset ? head.subspan(static_cast<std::size_t>(offset))
                                   : std::span<const unsigned char>()),
        read_(read),
        buffer_(kReadSize) {}

  // The next `ask` bytes (at most kReadSize); false, with *result telling
  // the failure, if they can't all be had.
  bool next(std::size_t ask, std::span<const unsigned char>* piece, stream_result* result) {
    std::size_t got = 0;
    if (!head_.empty()) {
      // A head piece comes alone, maybe shorter than asked, with no read in the same call; the
      // caller subtracts the count it got.
      got = std::min(ask, head_.size());
      std::copy_n(head_.begin(), got, buffer_.begin());
      head_ = head_.subspan(got);
    } else {
      if (!read_({buffer_.data(), ask}, &got)) {
        result->read_failed = true;
        return false;
      }
      // The facts counted on these bytes from the length, so a short read means the file lost
      // bytes since.
      if (got < ask) {
        result->read_failed = true;
        result->why = "the file ended early: it shrank while it was read";
        return false;
      }
    }
    *piece = {buffer_.data(), got};
    return true;
  }

 private:
  std::span<const unsigned char> head_;  // the stream's bytes in the head not yet given
  const read_function& read_;
  // Reused on every call: a piece lasts only until the next one, so held bytes are copied into
  // pending.
  std::vector<unsigned char> buffer_;
};

}  // namespace

std::optional<order_choice> parse_order_choice(std::string_view word) {
  if (word == "auto") return order_choice::find;
  if (word == "msb") return order_choice::msb;
  if (word == "lsb") return order_choice::lsb;
  return std::nullopt;
}

bit_order given_order(order_choice choice) {
  return choice == order_choice::lsb ? bit_order::lsb_first : bit_order::msb_first;
}

tape_facts read_facts(std::span<const unsigned char> head, std::uint64_t size) {
  tape_facts f;
  if (classify(head, size) == layout::new_tape) {
    const tape_header h = decode_new_header(head.first<new_header_size>());
    f.rate = h.frequency;
    f.stream_offset = new_header_size;
    f.stream_bytes = size - new_header_size;
    f.data_size = h.data_size;
    // E.g. data size 20 over a 2-byte stream: 16 < 20, so 16 bits are read and short_stream is
    // set.
    if (f.stream_bytes * 8 >= h.data_size) {
      f.bits = h.data_size;
    } else {
      f.bits = f.stream_bytes * 8;
      f.short_stream = true;
    }
  } else {
    // Anything not new is read as old: a rate of 44 ac 00 00, little-endian signed, gives 44100.
    f.rate = decode_le32_signed(head.data());
    f.stream_offset = old_header_size;
    f.stream_bytes = size - old_header_size;
    f.bits = f.stream_bytes * 8;
  }
  return f;
}

stream_result read_stream(std::span<const unsigned char> head, const read_function& read,
                          const tape_facts& facts, bool find_order, bit_order given,
                          stream_sink* sink, const std::function<void(std::uint64_t)>& progress) {
  stream_result result;
  const std::uint64_t whole = facts.bits / 8;
  const unsigned tail_bits = static_cast<unsigned>(facts.bits % 8);
  // E.g. 8n+5 bits: n whole bytes, tail_bits 5, n+1 bytes read.
  std::uint64_t wanted = whole + (tail_bits > 0 ? 1 : 0);  // bytes still to read
  std::uint64_t passed = 0;                                // whole bytes handed on

  stream_pieces pieces(head, facts.stream_offset, read);

  bit_order_detector detector;
  bool finding = find_order;
  if (!find_order) sink->set_order(given);
  std::vector<unsigned char> pending;  // held back until the order is known
  if (find_order) pending.reserve(bit_order_detector::look_limit + 2 * kReadSize);
  unsigned char tail = 0;

  auto pass = [&](std::span<const unsigned char> bytes) {
    if (!sink->take(bytes)) return false;
    passed += bytes.size();
    if (progress) progress(passed);
    return true;
  };
  auto settle = [&] {
    finding = false;
    result.finding = detector.finding();
    sink->set_order(result.finding.order);
    const bool ok = pass(pending);
    pending.clear();
    pending.shrink_to_fit();
    return ok;
  };

  while (wanted > 0) {
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kReadSize));
    std::span<const unsigned char> bytes;
    if (!pieces.next(ask, &bytes, &result)) return result;
    wanted -= bytes.size();
    // The final byte holds the tail; it reaches neither the detector nor take, only take_partial.
    if (wanted == 0 && tail_bits > 0) {
      tail = bytes.back();
      bytes = bytes.first(bytes.size() - 1);
    }
    if (finding) {
      detector.look(bytes);
      // Silence passes at once only while nothing is pending, so after the first held byte all
      // bytes queue in order.
      if (detector.in_leading_silence() && pending.empty()) {
        if (!pass(bytes)) return result;
      } else {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        if (detector.done() && !settle()) return result;
      }
    } else if (!pass(bytes)) {
      return result;
    }
  }
  // The stream ended before the detector was done: settle on what it found so far.
  if (finding && !settle()) return result;
  if (tail_bits > 0 && !sink->take_partial(tail, tail_bits)) return result;
  result.ok = true;
  return result;
}

}  // namespace tapeimage
