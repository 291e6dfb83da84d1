/*
 * Reads PZX blocks into timed runs and writes runs out as PZX. read_pzx takes each 8-byte header,
 * limits the body's reads to the size it gives, and passes durations to a pulses object, which
 * emits T-state runs and flips the level after each pulse. pzx_writer turns sample runs into
 * T-state pulses and holds equal ones in pending_ and count_. It patches each PULS block's size
 * when the block closes, so pending pulses must be flushed before close_block.
 */
#include "tapefile/pzx.h"

#include <array>
#include <cstring>

#include "tapefile/le.h"

namespace tapefile {

namespace {

// The most a PULS block holds before the next one starts.
constexpr std::uint64_t block_limit = 0x7fff0000;

// take() returns false both when the file ends early and when a read fails; only failed() tells
// the two apart.
outcome cut_or_failed(source& in) {
  return in.failed() ? io_failure() : damaged("the file ends inside a block");
}

// Reads a block's body in order, never past its size.
class body {
 public:
  // left_ starts at the header's size and shrinks with each get, so a malformed word stops at the
  // block's end and is not read from the next header.
  body(source& in, std::uint64_t size) : in_(in), left_(size) {}
  // The next `n` bytes, little-endian; false past the block or the file.
  bool get(std::size_t n, std::uint32_t* value, outcome* o) {
    std::array<unsigned char, 4> b{};
    if (n > left_) return *o = damaged("a pulse runs past its block's end"), false;
    if (!in_.take({b.data(), n})) return *o = cut_or_failed(in_), false;
    left_ -= n;
    *value = get_le(b.data(), n);
    return true;
  }
  std::uint64_t left() const { return left_; }
  // Skips whatever the handler left unread, such as PZXT text, a spare DATA byte or a whole
  // unknown block, so the next header is read where the size says.
  bool rest() { return in_.skip(left_); }

 private:
  source& in_;
  std::uint64_t left_;
};

// Pulses at a level that flips after each.
struct pulses {
  timed_sink* out;
  file_info* info;
  unsigned level = 0;
  // Every pulse is counted and flips the level. One of 0 T-states makes no run; the runs go out as
  // T-states, not samples.
  bool put(std::uint64_t tstates) {
    const unsigned l = level;
    level ^= 1u;
    ++info->pulses;
    return tstates == 0 || out->run(l, tstates, tstate_clock, false);
  }
};

outcome read_puls(body& b, pulses& p) {
  outcome o;
  p.level = 0;
  while (b.left() > 0) {
    std::uint32_t count = 1, d = 0, low = 0;
    if (!b.get(2, &d, &o)) return o;
    // The test is strictly above: 0x8000 carries no count and is a long duration with high part 0,
    // so 0x8000 0x1234 is one pulse of 0x1234.
    if (d > 0x8000) {
      count = d & 0x7fffu;
      if (!b.get(2, &d, &o)) return o;
    }
    if (d >= 0x8000) {
      if (!b.get(2, &low, &o)) return o;
      d = ((d & 0x7fffu) << 16) | low;
    }
    for (std::uint32_t i = 0; i < count; ++i)
      if (!p.put(d)) return damaged("");
  }
  return o;
}

outcome read_data(body& b, pulses& p, source& in) {
  outcome o;
  std::uint32_t bits = 0, tail = 0, n0 = 0, n1 = 0;
  if (!b.get(4, &bits, &o) || !b.get(2, &tail, &o) || !b.get(1, &n0, &o) || !b.get(1, &n1, &o)) {
    return o;
  }
  p.level = bits >> 31;
  bits &= 0x7fffffffu;
  std::array<std::array<std::uint32_t, 255>, 2> seq{};
  for (std::uint32_t i = 0; i < n0; ++i)
    if (!b.get(2, &seq[0][i], &o)) return o;
  for (std::uint32_t i = 0; i < n1; ++i)
    if (!b.get(2, &seq[1][i], &o)) return o;
  const std::uint64_t bytes = (std::uint64_t{bits} + 7) / 8;
  // This is checked before any bit byte is read: 9 bits need 2 bytes, so a body with none left
  // fails here.
  if (bytes > b.left()) return damaged("a data block's bits run past its end");
  std::uint64_t done = 0;
  while (done < bits) {
    std::uint32_t byte = 0;
    if (!b.get(1, &byte, &o)) return o;
    // Bits are taken most significant first, and the last byte may be only partly used: 3 bits of
    // 0xA0 are 1, 0, 1.
    for (unsigned k = 0; k < 8 && done < bits; ++k, ++done) {
      const unsigned bit = (byte >> (7 - k)) & 1u;
      const std::uint32_t n = bit ? n1 : n0;
      for (std::uint32_t i = 0; i < n; ++i)
        if (!p.put(seq[bit][i])) return damaged("");
    }
  }
  if (tail > 0 && !p.put(tail)) return damaged("");
  (void)in;
  return o;
}

}  // namespace

bool is_pzx(std::span<const unsigned char> head) {
  return head.size() >= 4 && std::memcmp(head.data(), "PZXT", 4) == 0;
}

outcome read_pzx(source& in, timed_sink* out, file_info* info) {
  info->format = "PZX";
  pulses p{out, info};
  bool first = true;
  while (true) {
    std::array<unsigned char, 8> h{};
    const std::span<const unsigned char> next = in.peek(1);
    if (next.empty()) {
      if (in.failed()) return io_failure();
      return first ? damaged("an empty file") : outcome{};
    }
    if (!in.take(h)) return cut_or_failed(in);
    const std::string tag(reinterpret_cast<const char*>(h.data()), 4);
    body b(in, get_le(&h[4], 4));
    if (first && tag != "PZXT") return damaged("not a PZX file");
    first = false;
    outcome o;
    if (tag == "PZXT") {
      std::uint32_t major = 0, minor = 0;
      if (b.left() >= 2 && (!b.get(1, &major, &o) || !b.get(1, &minor, &o))) return o;
      if (info->version.empty())
        info->version = std::to_string(major) + "." + std::to_string(minor);
      info->blocks.push_back({tag, "header", true});
    } else if (tag == "PULS") {
      info->blocks.push_back({tag, "pulses", true});
      o = read_puls(b, p);
    } else if (tag == "DATA") {
      info->blocks.push_back({tag, "data", true});
      o = read_data(b, p, in);
    } else if (tag == "PAUS") {
      info->blocks.push_back({tag, "pause", true});
      std::uint32_t v = 0;
      if (!b.get(4, &v, &o)) return o;
      p.level = v >> 31;
      if (!p.put(v & 0x7fffffffu)) return damaged("");
      // The pause is a run but not a pulse, so the count that put() added is taken back; put()
      // still flips the level after it.
      --info->pulses;
    } else {
      std::string shown;
      for (const char c : tag) shown += c >= 0x20 && c < 0x7f ? c : '?';
      info->blocks.push_back({shown,
                              tag == "BRWS"   ? "browse point"
                              : tag == "STOP" ? "stop"
                                              : "unknown",
                              false});
    }
    if (!o.ok) return o;
    if (!b.rest()) return cut_or_failed(in);
  }
}

// Writes a PULS header with size 0, which close_block patches later. It resets level_ because a
// PULS block starts low.
bool pzx_writer::open_block() {
  block_at_ = out_->offset();
  const std::array<unsigned char, 8> h{'P', 'U', 'L', 'S', 0, 0, 0, 0};
  level_ = 0;
  return out_->put(h);
}

bool pzx_writer::close_block() {
  std::array<unsigned char, 4> size{};
  // The size excludes the 8-byte header. Pending pulses must be flushed first, or they would fall
  // outside the size written here.
  put_le(size.data(), static_cast<std::uint32_t>(out_->offset() - block_at_ - 8), 4);
  return out_->patch(block_at_ + 4, size);
}

bool pzx_writer::flush_pending() {
  if (count_ == 0) return true;
  std::array<unsigned char, 6> w{};
  std::size_t n = 0;
  const auto word = [&](std::uint32_t v) {
    put_le(&w[n], v, 2);
    n += 2;
  };
  // A long duration needs a count word before it even for a single pulse, because a leading word
  // above 0x8000 reads as a count. Example: 70000000 is 0x042C1D80, written as 0x8001, 0x842C,
  // 0x1D80.
  if (count_ > 1 || pending_ >= 0x8000) word(0x8000u | count_);
  if (pending_ >= 0x8000) {
    word(0x8000u | (pending_ >> 16));
    word(pending_ & 0xffffu);
  } else {
    word(pending_);
  }
  count_ = 0;
  return out_->put({w.data(), n});
}

bool pzx_writer::pulse(std::uint64_t tstates) {
  // A pulse above the 31-bit limit is split into parts. A 0 pulse between the parts undoes the
  // extra flip, so the level goes on as one long run.
  while (tstates > 0x7fffffff) {
    // A pulse too long for a word pair: a part, a pulse of 0, the rest.
    if (!pulse(0x7fffffff) || !pulse(0)) return false;
    tstates -= 0x7fffffff;
  }
  const auto d = static_cast<std::uint32_t>(tstates);
  // A different duration, or a count already at 0x7FFF (the most 15 bits hold), writes out the
  // group before a new one starts.
  if (count_ > 0 && (d != pending_ || count_ == 0x7fff) && !flush_pending()) return false;
  if (count_ == 0) pending_ = d;
  ++count_;
  level_ ^= 1u;
  return true;
}

bool pzx_writer::run(unsigned level, std::uint64_t samples) {
  if (!started_) {
    started_ = true;
    const std::array<unsigned char, 10> h{'P', 'Z', 'X', 'T', 2, 0, 0, 0, 1, 0};
    if (!out_->put(h) || !open_block()) return false;
  }
  if (out_->offset() - block_at_ >= block_limit &&
      (!flush_pending() || !close_block() || !open_block())) {
    return false;
  }
  // A block starts low; one that opened while the level was high flips first.
  if (level != level_ && !pulse(0)) return false;
  samples_ += samples;
  // The edge is rounded from the running sample total, not from each run's length, so rounding
  // errors never add up: at 44100 Hz, edges at 79, 159 and 238 give pulses of 79, 80 and 79.
  const std::uint64_t edge = rescale(samples_, rate_, tstate_clock);
  const std::uint64_t t = edge - edge_;
  edge_ = edge;
  return pulse(t);
}

bool pzx_writer::finish() {
  if (!started_) {
    const std::array<unsigned char, 10> h{'P', 'Z', 'X', 'T', 2, 0, 0, 0, 1, 0};
    return out_->put(h) && out_->flush();
  }
  return flush_pending() && close_block() && out_->flush();
}

}  // namespace tapefile
