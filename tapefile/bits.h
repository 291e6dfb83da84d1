// One-bit samples packed eight to a byte, the first in time in the most
// significant bit (mask 0x80) and 1 for the high level: our tapes' stream
// in its default order, and the data of a TZX 0x15 block. Runs go to such
// bytes and come from them.
#ifndef TAPEFILE_BITS_H_
#define TAPEFILE_BITS_H_

#include <array>
#include <cstdint>
#include <span>

#include "tapefile/io.h"
#include "tapefile/runs.h"

namespace tapefile {

// Runs packed into bytes, put to a sink in blocks: the bytes reach the
// sink by flush() or finish().
class bit_packer {
 public:
  explicit bit_packer(sink* out) : out_(out) {}
  // `count` samples at `level`, at most `limit` of them (all: UINT64_MAX);
  // stores those taken in *taken. False if writing failed.
  bool add(unsigned level, std::uint64_t count, std::uint64_t* taken = nullptr,
           std::uint64_t limit = UINT64_MAX) {
    const std::uint64_t n = count < limit ? count : limit;
    if (taken) *taken = n;
    samples_ += n;
    if (n >= 64 - used_) return add_across(level, n);
    // The run stays inside the 64 samples under way.
    const auto k = static_cast<unsigned>(n);
    bits_ = (bits_ << k) | (level ? (std::uint64_t{1} << k) - 1 : 0u);
    used_ += k;
    return true;
  }
  // Runs of alternating level, the first at `level`; false if writing failed.
  bool add_runs(unsigned level, std::span<const std::uint32_t> runs) {
    for (const std::uint32_t n : runs) {
      if (!add(level, n)) return false;
      level ^= 1u;
    }
    return true;
  }
  // Puts the last partial byte, zero-padded; the samples in it (1-8), or 8
  // when the samples filled their last byte. False if writing failed.
  bool finish(unsigned* last_bits);
  // Puts the whole bytes packed so far; false if writing failed.
  bool flush();
  // After flush(): the samples (0-7) of the byte not yet put, and that
  // byte, zero-padded.
  unsigned partial_bits() const { return used_; }
  unsigned char partial_byte() const {
    return static_cast<unsigned char>((bits_ << (8 - used_)) & 0xffu);
  }
  // Samples packed so far.
  std::uint64_t samples() const { return samples_; }

 private:
  // Adds `n` samples at `level` that fill the 64 under way.
  bool add_across(unsigned level, std::uint64_t n);
  // Moves the whole bytes of bits_ to the buffer; false if writing failed.
  bool emit_whole();
  // Puts the buffer to the sink; false if writing failed.
  bool put_buffer();

  sink* out_;
  std::array<unsigned char, 1 << 14> buffer_;  // whole bytes not yet put
  std::size_t fill_ = 0;
  std::uint64_t bits_ = 0;  // samples not yet in the buffer, the last in bit 0
  unsigned used_ = 0;       // samples in bits_ (0-63)
  std::uint64_t samples_ = 0;
};

// Bytes of samples (in either bit order) to timed runs of `rate` Hz.
class bit_unpacker {
 public:
  bit_unpacker(std::uint32_t rate, bool msb_first, timed_sink* out)
      : rate_(rate), msb_(msb_first), out_(out) {}
  // The samples of `bytes`, then of the first `bits` of `last` when bits > 0.
  bool feed(std::span<const unsigned char> bytes);
  bool feed_partial(unsigned char last, unsigned bits);
  // Switches the order of the bytes to come.
  void set_msb_first(bool msb) { msb_ = msb; }
  // Hands on the run in hand; false if the sink stopped.
  bool finish();

 private:
  bool add(unsigned level, std::uint64_t count);
  // The first `bits` samples of `w`, the first in time in bit 63.
  bool feed_word(std::uint64_t w, unsigned bits);
  // Ends the run in hand: into the batch; false if the sink stopped.
  bool end_run() {
    if (count_ == batch_.size() || run_ > 0xffffffffu) {
      if (!hand_on()) return false;
      if (run_ > 0xffffffffu) return out_->run(level_, run_, rate_, true);
    }
    if (count_ == 0) batch_level_ = level_;
    batch_[count_++] = static_cast<std::uint32_t>(run_);
    return true;
  }
  // Hands the batch on; false if the sink stopped.
  bool hand_on();

  std::uint32_t rate_;
  bool msb_;
  timed_sink* out_;
  unsigned level_ = 0;
  std::uint64_t run_ = 0;
  // Runs ended in feed() and not yet handed on (none between calls).
  std::array<std::uint32_t, 4096> batch_{};
  std::size_t count_ = 0;
  unsigned batch_level_ = 0;
};

}  // namespace tapefile

#endif  // TAPEFILE_BITS_H_
