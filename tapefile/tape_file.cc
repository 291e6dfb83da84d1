/*
 * Reads any tape file as timed runs and offers two uses of that reading. read_tape peeks at the
 * first bytes: CSW, TZX and PZX go to their own readers, and anything else goes to read_our_tape,
 * which classifies the 40-byte head and unpacks the stream after it. measure_tape puts a retimer
 * in front of a sample counter. read_tape_stream puts one in front of runs_to_stream, which packs
 * the runs back into bytes for a tapeimage stream sink.
 */
#include "tapefile/tape_file.h"

#include <algorithm>
#include <cstring>

#include "tapefile/csw.h"
#include "tapefile/pzx.h"
#include "tapefile/tzx.h"
#include "tapeimage/layout.h"

namespace tapefile {

namespace {

// Our tape's stream into runs.
class stream_to_runs : public tapeimage::stream_sink {
 public:
  explicit stream_to_runs(bit_unpacker* u) : u_(u) {}
  // tapeimage names the bit order; the unpacker only needs to know whether it is most significant
  // bit first.
  void set_order(tapeimage::bit_order order) override {
    u_->set_msb_first(order == tapeimage::bit_order::msb_first);
  }
  bool take(std::span<const unsigned char> bytes) override { return u_->feed(bytes); }
  bool take_partial(unsigned char byte, unsigned bits) override {
    return u_->feed_partial(byte, bits);
  }

 private:
  bit_unpacker* u_;
};

outcome read_our_tape(source& in, std::uint64_t size, timed_sink* out, file_info* info) {
  std::array<unsigned char, 40> head{};
  // Up to 40 bytes; a shorter file gives fewer, and h below is only as long as what was there.
  const std::span<const unsigned char> seen = in.peek(head.size());
  if (in.failed()) return io_failure();
  // h points into this local copy, not into the source, and it is still used after consume.
  std::copy(seen.begin(), seen.end(), head.begin());
  const std::span<const unsigned char> h(head.data(), seen.size());
  in.consume(seen.size());
  const tapeimage::layout l = tapeimage::classify(h, size);
  if (l == tapeimage::layout::too_short) {
    // A short file under 4 bytes can hold no layout; anything from 4 up is short only of the new
    // header, e.g. 20 gives "20 bytes, a new tape's header needs 40".
    return damaged(std::to_string(size) + (size < 4 ? " bytes, a tape image needs at least 4"
                                                    : " bytes, a new tape's header needs 40"));
  }
  const tapeimage::tape_facts facts = tapeimage::read_facts(h, size);
  info->format = "TAP";
  info->version = l == tapeimage::layout::new_tape ? "new" : "old";
  // The rate must be positive and fit the 32 bits that file_info keeps.
  if (facts.rate <= 0 || facts.rate > 0xffffffff) {
    return damaged("a rate of " + std::to_string(facts.rate) + " Hz");
  }
  info->rate = static_cast<std::uint32_t>(facts.rate);
  bit_unpacker unpacker(info->rate, true, out);
  stream_to_runs sink(&unpacker);
  // Fills the buffer from whatever the source has. An empty source ends the read with a short
  // count, and the read returns false only when the source failed.
  const tapeimage::read_function read = [&in](std::span<unsigned char> buffer, std::size_t* got) {
    *got = 0;
    while (*got < buffer.size()) {
      const std::span<const unsigned char> have = in.some();
      if (have.empty()) return !in.failed();
      const std::size_t n = std::min(have.size(), buffer.size() - *got);
      std::memcpy(buffer.data() + *got, have.data(), n);
      in.consume(n);
      *got += n;
    }
    return true;
  };
  const tapeimage::stream_result r =
      tapeimage::read_stream(h, read, facts, true, tapeimage::default_bit_order, &sink);
  // A failed read with no reason is the file's io failure, and one with a reason is damage.
  // Anything else means the sink stopped, which is damage with no reason.
  if (!r.ok) return r.read_failed ? (r.why.empty() ? io_failure() : damaged(r.why)) : damaged("");
  // Hands on the last run, which the unpacker still holds.
  return unpacker.finish() ? outcome{} : damaged("");
}

// Counts a tape's samples.
class sample_counter : public run_sink {
 public:
  bool run(unsigned, std::uint64_t samples) override {
    total += samples;
    return true;
  }
  std::uint64_t total = 0;
};

// A pulse file's damage that came as the file ended before the `size` it
// had when opened is the file's shrinking, not its data's fault.
outcome shrunk_or(outcome r, const source& in, std::uint64_t size) {
  // Only damage counts here, not an io failure, and only when the source is at its end having read
  // fewer bytes than the file had.
  if (!r.ok && !r.io_failed && in.at_end() && in.bytes_read() < size) {
    return damaged("the file ended early: it shrank while it was read");
  }
  return r;
}

}  // namespace

read_function after_head(std::span<const unsigned char> head, read_function rest) {
  // given counts the head bytes handed out so far; once it reaches the head's size, n is 0 and
  // every read goes straight to rest. With a 4-byte head and a 3-byte buffer, the second read
  // gives 1 head byte and 2 from rest.
  return [head, rest = std::move(rest), given = std::size_t{0}](std::span<unsigned char> buffer,
                                                                std::size_t* got) mutable {
    const std::size_t n = std::min(buffer.size(), head.size() - given);
    std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(given), n, buffer.begin());
    given += n;
    std::size_t more = 0;
    // A buffer filled by the head alone never calls rest. A failure of rest fails the whole read,
    // even though head bytes were copied.
    if (n < buffer.size() && !rest(buffer.subspan(n), &more)) return false;
    *got = n + more;
    return true;
  };
}

tape_length measure_tape(source& in, std::uint64_t size, std::uint32_t rate, file_info* info) {
  sample_counter counter;
  retimer timer(rate, false, &counter);
  tape_length length;
  length.got = read_tape(in, size, &timer, info);
  // A retimer that fails to finish makes the outcome not ok without a reason.
  if (length.got.ok && !timer.finish()) length.got.ok = false;
  // A file without pulses still has a rate: the one asked for, else its
  // own, else the default one.
  length.rate = timer.rate() != 0 ? timer.rate() : info->rate != 0 ? info->rate : default_rate;
  length.samples = counter.total;
  return length;
}

outcome read_tape_stream(source& in, std::uint64_t size, std::uint32_t rate,
                         tapeimage::stream_sink* out) {
  runs_to_stream stream(out);
  retimer timer(rate, false, &stream);
  file_info info;
  outcome got = read_tape(in, size, &timer, &info);
  // stream.finish() runs only after the retimer has finished, so the partial byte comes after
  // every run has been packed.
  if (got.ok && (!timer.finish() || !stream.finish())) got.ok = false;
  return got;
}

file_kind identify(std::span<const unsigned char> head) {
  // Checked in this order; whatever matches none is taken for our own tape.
  if (is_csw(head)) return file_kind::csw;
  if (is_tzx(head)) return file_kind::tzx;
  if (is_pzx(head)) return file_kind::pzx;
  return file_kind::tape;
}

outcome read_tape(source& in, std::uint64_t size, timed_sink* out, file_info* info) {
  // Peeked, not consumed, so each reader reads its own header from the start.
  const std::span<const unsigned char> head = in.peek(csw_signature_size);
  if (in.failed()) return io_failure();
  switch (identify(head)) {
    case file_kind::csw:
      return shrunk_or(read_csw(in, out, info), in, size);
    case file_kind::tzx:
      return shrunk_or(read_tzx(in, out, info), in, size);
    case file_kind::pzx:
      return shrunk_or(read_pzx(in, out, info), in, size);
    case file_kind::tape:
      break;
  }
  return read_our_tape(in, size, out, info);
}

runs_to_stream::runs_to_stream(tapeimage::stream_sink* out)
    : out_(out),
      bytes_([this](std::span<const unsigned char> b) { return out_->take(b); },
             [](std::uint64_t, std::span<const unsigned char>) { return false; }),
      packer_(&bytes_) {
  // The order is announced before any bytes reach the reader.
  out_->set_order(tapeimage::bit_order::msb_first);
}

bool runs_to_stream::run(unsigned level, std::uint64_t samples) {
  samples_ += samples;
  return packer_.add(level, samples);
}

bool runs_to_stream::finish() {
  if (!packer_.flush() || !bytes_.flush()) return false;
  const unsigned bits = packer_.partial_bits();
  // No leftover bits means the stream ended on a byte boundary. Runs of 3, 5, 2, 6 and 4 samples
  // (20 in all) give two whole bytes, then one byte with 4 bits used.
  return bits == 0 || out_->take_partial(packer_.partial_byte(), bits);
}

}  // namespace tapefile
