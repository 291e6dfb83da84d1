/*
 * Reads TZX files into timed runs at the T-state clock, and writes runs back as TZX. read_tzx
 * checks the 10-byte header, then reads one block id at a time and hands it to renderer::block.
 * That call records the block in info, turns pulse blocks into runs, carries the signal level from
 * block to block in `level`, and skips blocks with no pulses by lengths taken from their layout.
 * tzx_writer writes either a chain of 0x15 blocks fed by a bit packer, patching each block's tail
 * as it closes, or one 0x2B level block followed by one 0x18 block whose length and pulse count
 * finish() patches.
 */
#include "tapefile/tzx.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tapefile/le.h"

namespace tapefile {

namespace {

// T-states in a millisecond.
constexpr std::uint64_t tstates_ms = tstate_clock / 1000;

// The most samples a 0x15 block holds: 3 bytes of length, 8 a byte.
constexpr std::uint64_t direct_capacity = std::uint64_t{0xffffff} * 8;

// Renders TZX blocks as runs.
class renderer {
 public:
  renderer(source& in, timed_sink* out, file_info* info) : in_(in), out_(out), info_(info) {}
  outcome block(unsigned id);
  // The signal level now. Each pulse flips it; pauses, direct recordings, CSW blocks and 0x2B
  // blocks set it outright.
  unsigned level = 0;

 private:
  // The block's next `n` bytes into a buffer, or why not.
  outcome fixed(std::size_t n);
  // A pulse that starts with an edge.
  bool pulse(std::uint64_t tstates) {
    // The flip comes first, so the run is at the new level. A pulse of 0 T-states still flips and
    // is counted but yields no run, so two of them leave the level as it was.
    level ^= 1u;
    ++info_->pulses;
    return tstates == 0 || out_->run(level, tstates, tstate_clock, false);
  }
  bool pause(std::uint64_t ms);
  // `bytes` data bytes (the last with `last_bits` used) as pulse pairs.
  outcome data(std::uint64_t bytes, unsigned last_bits, unsigned zero, unsigned one);
  outcome direct();
  outcome csw_block();
  outcome skip(unsigned id, std::uint64_t length);

  source& in_;
  timed_sink* out_;
  file_info* info_;
  // Scratch space for fixed fields; no fixed read here is more than 20 bytes.
  std::array<unsigned char, 32> b_{};
};

outcome cut_or_failed(source& in) {
  // A take that fails while the source has not failed means the file ended mid-block.
  return in.failed() ? io_failure() : damaged("the file ends inside a block");
}

// An empty reason marks a sink that refused a run, apart from damage, which comes with text.
outcome stopped() { return damaged(""); }

outcome renderer::fixed(std::size_t n) {
  return in_.take({b_.data(), n}) ? outcome{} : cut_or_failed(in_);
}

bool renderer::pause(std::uint64_t ms) {
  // A high level gets its first millisecond high, and the rest is low. Five milliseconds from high
  // give 1 ms high and 4 ms low; one millisecond gives only the high run, and the level still ends
  // low.
  if (ms == 0) return true;
  if (level == 1) {
    if (!out_->run(1, tstates_ms, tstate_clock, false)) return false;
    --ms;
  }
  level = 0;
  return ms == 0 || out_->run(0, ms * tstates_ms, tstate_clock, false);
}

outcome renderer::data(std::uint64_t bytes, unsigned last_bits, unsigned zero, unsigned one) {
  // The last-bits field is checked only when there are bytes for it to apply to.
  if (bytes > 0 && (last_bits < 1 || last_bits > 8)) {
    return damaged(std::to_string(last_bits) + " bits used in a block's last byte (1-8)");
  }
  std::array<unsigned char, 4096> chunk{};
  // Bytes are taken in chunks of up to 4096, so a long block never needs its whole length in
  // memory.
  for (std::uint64_t done = 0; done < bytes;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - done, 4096));
    if (!in_.take({chunk.data(), n})) return cut_or_failed(in_);
    for (std::size_t i = 0; i < n; ++i) {
      // Only the last byte of the block uses last_bits. With 3 bytes and last_bits 5, the third
      // byte gives its top 5 bits.
      const unsigned bits = done + i + 1 == bytes ? last_bits : 8;
      for (unsigned k = 0; k < bits; ++k) {
        // Bits are read most significant first, and each one becomes two equal pulses of `one` or
        // `zero` T-states.
        const unsigned t = (static_cast<unsigned>(chunk[i]) >> (7 - k)) & 1u ? one : zero;
        if (!pulse(t) || !pulse(t)) return stopped();
      }
    }
    done += n;
  }
  return {};
}

outcome renderer::direct() {
  if (outcome o = fixed(8); !o.ok) return o;
  const unsigned tstates = get_le(&b_[0], 2);
  const unsigned pause_ms = get_le(&b_[2], 2);
  const unsigned last_bits = b_[4];
  const std::uint64_t bytes = get_le(&b_[5], 3);
  // A sample of 0 T-states has no rate, and tzx_rate_of below would divide by it.
  if (tstates == 0) return damaged("a direct recording of 0 T-states a sample");
  if (bytes > 0 && (last_bits < 1 || last_bits > 8)) {
    return damaged(std::to_string(last_bits) + " bits used in a block's last byte (1-8)");
  }
  const std::uint32_t rate = tzx_rate_of(tstates);
  // The first block that carries a rate sets the file's rate; later ones leave it.
  if (info_->rate == 0) info_->rate = rate;
  // Each run of one level is a pulse.
  struct counted : timed_sink {
    timed_sink* out;
    std::uint64_t* count;
    bool run(unsigned l, std::uint64_t ticks, std::uint32_t clock, bool sampled) override {
      ++*count;
      return out->run(l, ticks, clock, sampled);
    }
    // The bit unpacker's batches go on whole.
    bool pulses(unsigned l, std::span<const std::uint32_t> ticks, std::uint32_t clock) override {
      *count += ticks.size();
      return out->pulses(l, ticks, clock);
    }
  } counter;
  counter.out = out_;
  counter.count = &info_->pulses;
  bit_unpacker samples(rate, true, &counter);
  std::array<unsigned char, 4096> chunk{};
  for (std::uint64_t done = 0; done < bytes;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - done, 4096));
    if (!in_.take({chunk.data(), n})) return cut_or_failed(in_);
    done += n;
    // When last_bits is under 8, the block's last byte is held back from the whole bytes and fed
    // on its own with only its used bits.
    const std::size_t whole = done == bytes && last_bits < 8 ? n - 1 : n;
    if (!samples.feed({chunk.data(), whole})) return stopped();
    if (whole < n && !samples.feed_partial(chunk[n - 1], last_bits)) return stopped();
    if (done == bytes) {
      const unsigned shift = whole < n ? 8 - last_bits : 0;
      // The level left behind is the last sample used. With last_bits 3, the shift of 5 picks the
      // third bit from the top; with a whole byte, the shift of 0 picks the lowest bit. A block of
      // no bytes leaves the level as it was.
      level = (static_cast<unsigned>(chunk[n - 1]) >> shift) & 1u;
    }
  }
  // The unpacker holds the last run until finish, so this step must come before the pause.
  if (!samples.finish()) return stopped();
  return pause(pause_ms) ? outcome{} : stopped();
}

outcome renderer::csw_block() {
  if (outcome o = fixed(14); !o.ok) return o;
  const std::uint64_t length = get_le(&b_[0], 4);
  const unsigned pause_ms = get_le(&b_[4], 2);
  const std::uint32_t rate = get_le(&b_[6], 3);
  const unsigned c = b_[9];
  const std::uint32_t said = get_le(&b_[10], 4);
  // The length covers the 10 fixed bytes after it as well as the data, so anything under 10 cannot
  // even hold those.
  if (length < 10) return damaged("a CSW recording block of length " + std::to_string(length));
  if (rate == 0) return damaged("a CSW recording at 0 Hz");
  if (c != 1 && c != 2) return damaged("CSW compression " + std::to_string(c) + " (1 or 2)");
  if (info_->rate == 0) info_->rate = rate;
  const std::uint64_t start = in_.offset();
  std::uint64_t pulses = 0;
  const outcome o =
      read_csw_data(in_, static_cast<csw_compression>(c), length - 10, rate, &level, out_, &pulses);
  if (!o.ok) return o;
  info_->pulses += pulses;
  // A pulse count that disagrees with the data is kept as a warning, and reading goes on.
  if (pulses != said) {
    info_->warnings.push_back("a CSW recording block counts " + std::to_string(said) +
                              " pulses, its data holds " + std::to_string(pulses));
  }
  // A zlib stream may end before its block does.
  const std::uint64_t used = in_.offset() - start;
  // Any unread data is skipped, so the next id is read from where the block ends.
  if (used < length - 10 && !in_.skip(length - 10 - used)) return cut_or_failed(in_);
  // The level in force after the last pulse is the one it flipped to.
  return pause(pause_ms) ? outcome{} : stopped();
}

outcome renderer::skip(unsigned id, std::uint64_t length) {
  // The record for this block was pushed by block() before it called here.
  info_->blocks.back().rendered = false;
  (void)id;
  return in_.skip(length) ? outcome{} : cut_or_failed(in_);
}

outcome renderer::block(unsigned id) {
  // The block is recorded first so that skip can mark it as not rendered. Its id is written as two
  // hex digits, e.g. 0x2B gives "0x2B".
  info_->blocks.push_back({"0x" + std::string(1, "0123456789ABCDEF"[id >> 4]) +
                               std::string(1, "0123456789ABCDEF"[id & 15]),
                           tzx_block_name(id), true});
  outcome o;
  switch (id) {
    case 0x10: {
      if (o = fixed(4); !o.ok) return o;
      const unsigned pause_ms = get_le(&b_[0], 2);
      const std::uint64_t bytes = get_le(&b_[2], 2);
      const std::optional<unsigned char> flag =
          bytes > 0 ? std::optional<unsigned char>(in_.peek(1).empty() ? 0 : in_.peek(1)[0])
                    : std::nullopt;
      // No flag, or a flag under 128, gives 8063 pilot pulses; a flag of 128 or more gives 3223.
      const unsigned pilots = flag && *flag >= 128 ? 3223 : 8063;
      for (unsigned i = 0; i < pilots; ++i)
        if (!pulse(2168)) return stopped();
      if (!pulse(667) || !pulse(735)) return stopped();
      if (o = data(bytes, 8, 855, 1710); !o.ok) return o;
      return pause(pause_ms) ? outcome{} : stopped();
    }
    case 0x11: {
      if (o = fixed(18); !o.ok) return o;
      // Pilot length at 0, sync pulses at 2 and 4, zero and one at 6 and 8, pilot count at 10,
      // last bits at 12, pause at 13, and a 3-byte data length at 15.
      const unsigned pilot = get_le(&b_[0], 2), pilots = get_le(&b_[10], 2);
      for (unsigned i = 0; i < pilots; ++i)
        if (!pulse(pilot)) return stopped();
      if (!pulse(get_le(&b_[2], 2)) || !pulse(get_le(&b_[4], 2))) return stopped();
      const unsigned pause_ms = get_le(&b_[13], 2);
      if (o = data(get_le(&b_[15], 3), b_[12], get_le(&b_[6], 2), get_le(&b_[8], 2)); !o.ok) {
        return o;
      }
      return pause(pause_ms) ? outcome{} : stopped();
    }
    case 0x12: {
      if (o = fixed(4); !o.ok) return o;
      // A tone: `count` pulses, each of `length` T-states.
      const unsigned length = get_le(&b_[0], 2), count = get_le(&b_[2], 2);
      for (unsigned i = 0; i < count; ++i)
        if (!pulse(length)) return stopped();
      return {};
    }
    case 0x13: {
      if (o = fixed(1); !o.ok) return o;
      // Up to 255 pulses, each read as its own 2-byte length.
      const unsigned count = b_[0];
      for (unsigned i = 0; i < count; ++i) {
        if (o = fixed(2); !o.ok) return o;
        if (!pulse(get_le(&b_[0], 2))) return stopped();
      }
      return {};
    }
    case 0x14: {
      // The same data and pause fields as 0x11 from its zero-bit length on, with no pilot or sync.
      if (o = fixed(10); !o.ok) return o;
      const unsigned pause_ms = get_le(&b_[5], 2);
      if (o = data(get_le(&b_[7], 3), b_[4], get_le(&b_[0], 2), get_le(&b_[2], 2)); !o.ok) {
        return o;
      }
      return pause(pause_ms) ? outcome{} : stopped();
    }
    case 0x15:
      return direct();
    case 0x18:
      return csw_block();
    case 0x20: {
      if (o = fixed(2); !o.ok) return o;
      return pause(get_le(&b_[0], 2)) ? outcome{} : stopped();
    }
    case 0x2B: {
      if (o = fixed(4); !o.ok) return o;
      const std::uint64_t length = get_le(&b_[0], 4);
      // The length counts the level byte, so it must be at least 1; any bytes beyond it are
      // skipped.
      if (length < 1) return damaged("a set signal level block of length 0");
      if (o = fixed(1); !o.ok) return o;
      level = b_[0] ? 1u : 0u;
      return in_.skip(length - 1) ? outcome{} : cut_or_failed(in_);
    }
    // Blocks of no pulses here, by the shape of their lengths.
    case 0x22:
    case 0x25:
    case 0x27:
      // These have no body beyond their id.
      return skip(id, 0);
    case 0x23:
    case 0x24:
      return skip(id, 2);
    case 0x34:
      return skip(id, 8);
    case 0x5A:
      return skip(id, 9);
    case 0x21:
    case 0x30:
      if (o = fixed(1); !o.ok) return o;
      // One length byte, then that many bytes.
      return skip(id, b_[0]);
    case 0x31:
      if (o = fixed(2); !o.ok) return o;
      // The first of the two bytes is not a length; the second is.
      return skip(id, b_[1]);
    case 0x26:
      if (o = fixed(2); !o.ok) return o;
      // A count of 2-byte entries, so 3 entries skip 6 bytes.
      return skip(id, std::uint64_t{get_le(&b_[0], 2)} * 2);
    case 0x28:
    case 0x32:
      if (o = fixed(2); !o.ok) return o;
      return skip(id, get_le(&b_[0], 2));
    case 0x33:
      if (o = fixed(1); !o.ok) return o;
      // A count of 3-byte entries.
      return skip(id, std::uint64_t{b_[0]} * 3);
    case 0x35:
      if (o = fixed(20); !o.ok) return o;
      // 20 fixed bytes, with the 4-byte length of what follows at 16.
      return skip(id, get_le(&b_[16], 4));
    case 0x40:
      if (o = fixed(4); !o.ok) return o;
      // The first of the 4 bytes is not part of the length; the 3 after it are.
      return skip(id, get_le(&b_[1], 3));
    default:
      // 0x16, 0x17, 0x19, 0x2A and every later block: a 4-byte length first.
      if (o = fixed(4); !o.ok) return o;
      return skip(id, get_le(&b_[0], 4));
  }
}

}  // namespace

bool is_tzx(std::span<const unsigned char> head) {
  // A head shorter than 8 bytes never matches.
  return head.size() >= 8 && std::memcmp(head.data(), tzx_header, 8) == 0;
}

std::string tzx_block_name(unsigned id) {
  switch (id) {
    case 0x10:
      return "standard speed data";
    case 0x11:
      return "turbo speed data";
    case 0x12:
      return "pure tone";
    case 0x13:
      return "pulse sequence";
    case 0x14:
      return "pure data";
    case 0x15:
      return "direct recording";
    case 0x16:
      return "C64 ROM type data";
    case 0x17:
      return "C64 turbo tape data";
    case 0x18:
      return "CSW recording";
    case 0x19:
      return "generalized data";
    case 0x20:
      return "pause";
    case 0x21:
      return "group start";
    case 0x22:
      return "group end";
    case 0x23:
      return "jump to block";
    case 0x24:
      return "loop start";
    case 0x25:
      return "loop end";
    case 0x26:
      return "call sequence";
    case 0x27:
      return "return from sequence";
    case 0x28:
      return "select block";
    case 0x2A:
      return "stop the tape if in 48K mode";
    case 0x2B:
      return "set signal level";
    case 0x30:
      return "text description";
    case 0x31:
      return "message";
    case 0x32:
      return "archive info";
    case 0x33:
      return "hardware type";
    case 0x34:
      return "emulation info";
    case 0x35:
      return "custom info";
    case 0x40:
      return "snapshot";
    case 0x5A:
      return "glue";
    default:
      return "unknown";
  }
}

unsigned tzx_tstates_for(std::uint32_t rate) {
  // Rounds the clock divided by the rate to the nearest whole T-state. A result of 0, or one above
  // the 16-bit field, gives 0, which means no direct recording at this rate.
  const std::uint64_t t = (std::uint64_t{tstate_clock} + rate / 2) / rate;
  return t == 0 || t > 0xffff ? 0 : static_cast<unsigned>(t);
}

// The rounded inverse of tzx_tstates_for; direct() rejects 0 before calling it.
std::uint32_t tzx_rate_of(unsigned tstates) { return (tstate_clock + tstates / 2) / tstates; }

outcome read_tzx(source& in, timed_sink* out, file_info* info) {
  std::array<unsigned char, 10> head{};
  // A take that falls short without a failure means the file is under 10 bytes.
  if (!in.take(head)) return in.failed() ? io_failure() : damaged("the TZX header is cut off");
  if (!is_tzx(head)) return damaged("not a TZX file");
  info->format = "TZX";
  info->version =
      std::to_string(head[8]) + "." + (head[9] < 10 ? "0" : "") + std::to_string(head[9]);
  renderer r(in, out, info);
  while (true) {
    const std::span<const unsigned char> next = in.peek(1);
    // Running out between blocks is a clean end.
    if (next.empty()) return in.failed() ? io_failure() : outcome{};
    const unsigned id = next[0];
    in.consume(1);
    if (outcome o = r.block(id); !o.ok) return o;
  }
}

tzx_writer::tzx_writer(sink* out, std::uint32_t rate, tzx_block kind, csw_compression compression)
    : out_(out),
      rate_(rate),
      kind_(kind),
      compression_(compression),
      bits_(out),
      csw_(out, compression) {
  // 0 here makes start() refuse a direct recording and say why.
  tstates_ = tzx_tstates_for(rate);
}

std::string tzx_writer::rate_note() const {
  // Only a direct recording, whose rate must round to whole T-states, can be stored off its rate.
  if (kind_ != tzx_block::direct || tstates_ == 0) return {};
  if (std::uint64_t{tstates_} * rate_ == tstate_clock) return {};
  const double stored = static_cast<double>(tstate_clock) / tstates_;
  std::array<char, 160> text{};
  std::snprintf(text.data(), text.size(),
                "%" PRIu32 " Hz stored as %u T-states a sample (%" PRIu32 " Hz, %+.2f %%)", rate_,
                tstates_, tstate_clock / tstates_, (stored / rate_ - 1) * 100);
  return text.data();
}

bool tzx_writer::open_direct() {
  block_at_ = out_->offset();
  // Id, 2-byte T-states, a pause of 0, last bits 8, and a 3-byte byte count of 0. close_direct()
  // patches the last two from block_at_.
  std::array<unsigned char, 9> h{0x15};
  put_le(&h[1], tstates_, 2);
  h[5] = 8;
  return out_->put(h);
}

bool tzx_writer::close_direct() {
  unsigned last = 8;
  if (!bits_.finish(&last)) return false;
  // Closed blocks hold only whole bytes, so the total minus 8 for each of their bytes leaves this
  // block's samples.
  const std::uint64_t samples = bits_.samples() - block_bytes_ * 8;
  const std::uint64_t bytes = (samples + 7) / 8;
  std::array<unsigned char, 4> tail{};
  // An empty block still says 8 bits used, and a byte count of 0. Otherwise 20 samples give 3
  // bytes.
  tail[0] = static_cast<unsigned char>(samples == 0 ? 8 : last);
  put_le(&tail[1], static_cast<std::uint32_t>(bytes), 3);
  block_bytes_ += bytes;
  // Patches from offset 5 of the block: the last-bits byte, then the 3-byte byte count.
  return out_->patch(block_at_ + 5, tail);
}

bool tzx_writer::start(unsigned level) {
  started_ = true;
  if (!out_->put(tzx_header)) return false;
  if (kind_ == tzx_block::direct) {
    if (tstates_ == 0) {
      why_ = std::to_string(rate_) + " Hz is too slow for a direct recording block";
      return false;
    }
    return open_direct();
  }
  if (rate_ > 0xffffff) {
    why_ = std::to_string(rate_) + " Hz is more than a CSW recording block holds";
    return false;
  }
  // A 0x2B block of length 1 sets the first run's level, so the CSW pulses that follow start from
  // it.
  const std::array<unsigned char, 6> set{0x2B, 1, 0, 0, 0, static_cast<unsigned char>(level)};
  if (!out_->put(set)) return false;
  block_at_ = out_->offset();
  // Id, a 4-byte length at 1, a pause of 0 at 5, the 3-byte rate at 7, compression at 10, and a
  // 4-byte pulse count at 11. finish() patches the length and the pulse count.
  std::array<unsigned char, 15> h{0x18};
  put_le(&h[7], rate_, 3);
  h[10] = static_cast<unsigned char>(compression_);
  return out_->put(h);
}

bool tzx_writer::run(unsigned level, std::uint64_t samples) {
  if (!started_ && !start(level)) return false;
  if (kind_ == tzx_block::csw) {
    if (samples > 0xffffffffu) {
      why_ = "a pulse of " + std::to_string(samples) + " samples, longer than CSW holds";
      return false;
    }
    return csw_.pulse(static_cast<std::uint32_t>(samples));
  }
  while (samples > 0) {
    // A run can span blocks. With 3 samples of room left and a run of 10, add takes 3, the full
    // block is closed and a new one opened, and the next pass adds 7.
    const std::uint64_t in_block = bits_.samples() - block_bytes_ * 8;
    if (in_block == direct_capacity) {
      if (!close_direct() || !open_direct()) return false;
      continue;
    }
    std::uint64_t taken = 0;
    if (!bits_.add(level, samples, &taken, direct_capacity - in_block)) return false;
    samples -= taken;
  }
  return true;
}

bool tzx_writer::runs(unsigned level, std::span<const std::uint32_t> samples) {
  if (samples.empty()) return true;
  // The first may start the file.
  if (!run(level, samples[0])) return false;
  samples = samples.subspan(1);
  // Runs in a batch alternate in level, so the rest start at the other level.
  level ^= 1u;
  if (kind_ == tzx_block::csw) return csw_.pulses(samples);
  std::uint64_t sum = 0;
  for (const std::uint32_t s : samples) sum += s;
  // Run by run where the open 0x15 block fills up.
  const std::uint64_t in_block = bits_.samples() - block_bytes_ * 8;
  if (in_block + sum > direct_capacity) return run_sink::runs(level, samples);
  return bits_.add_runs(level, samples);
}

bool tzx_writer::finish() {
  // A file with no runs still gets its header and one empty block, starting low.
  if (!started_ && !start(0)) return false;
  if (kind_ == tzx_block::direct) return close_direct() && out_->flush();
  if (!csw_.finish()) return false;
  if (csw_.pulses() > 0xffffffffu) {
    why_ = std::to_string(csw_.pulses()) + " pulses, more than a CSW recording block counts";
    return false;
  }
  // The length counts everything after the id and the length field, which make up the first 5
  // bytes of the block.
  const std::uint64_t length = out_->offset() - block_at_ - 5;
  if (length > 0xffffffffu) {
    why_ = "a CSW recording block of more than 4 GiB";
    return false;
  }
  std::array<unsigned char, 4> field{};
  put_le(field.data(), static_cast<std::uint32_t>(length), 4);
  if (!out_->patch(block_at_ + 1, field)) return false;
  put_le(field.data(), static_cast<std::uint32_t>(csw_.pulses()), 4);
  return out_->patch(block_at_ + 11, field) && out_->flush();
}

}  // namespace tapefile
