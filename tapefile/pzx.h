// PZX files: blocks, each a 4-letter tag, a 4-byte size and that many bytes
// of body; "PZXT" first (1 byte major 1, 1 byte minor, then text). Times
// are T-states of 3.5 MHz; numbers little-endian.
//
//   PULS  2-byte words. A word with bit 15 set and low bits above 0 is a
//         repeat count (1-0x7FFF) for the duration after it. A duration is
//         a word below 0x8000, or, with bit 15 set, its low 15 bits and
//         then a word of low bits (up to 0x7FFFFFFF). The level is low at
//         the block's start and flips after every pulse; a pulse of 0 only
//         flips it.
//   DATA  4 bits: the count in bits 0-30, the initial level in bit 31;
//         2 tail pulse; 1 p0; 1 p1; p0 words: the pulses of a 0 bit; p1
//         words: of a 1 bit; then the bits, most significant first. The
//         level flips after every pulse, the tail's included.
//   PAUS  4: the duration in bits 0-30, the level in bit 31.
// Other blocks carry no pulses and are skipped and noted.
#ifndef TAPEFILE_PZX_H_
#define TAPEFILE_PZX_H_

#include <cstdint>
#include <span>
#include <string>

#include "tapefile/info.h"
#include "tapefile/io.h"
#include "tapefile/runs.h"

namespace tapefile {

// True if `head` begins with a PZXT block's tag.
bool is_pzx(std::span<const unsigned char> head);

// Reads a PZX file into `out`, noting its blocks in *info.
outcome read_pzx(source& in, timed_sink* out, file_info* info);

// A PZX file of runs at `rate` Hz: PZXT, then PULS blocks of T-states (each
// edge on the running total, equal pulses counted, long ones in the long
// form, a pulse of 0 first where a block starts high).
class pzx_writer : public run_sink {
 public:
  pzx_writer(sink* out, std::uint32_t rate) : out_(out), rate_(rate) {}
  bool run(unsigned level, std::uint64_t samples) override;
  // Ends the file; false if writing failed.
  bool finish();

 private:
  // One pulse of T-states (any length), counted with its equals.
  bool pulse(std::uint64_t tstates);
  // Writes the pending pulses.
  bool flush_pending();
  bool open_block();
  bool close_block();

  sink* out_;
  std::uint32_t rate_;
  bool started_ = false;
  std::uint64_t samples_ = 0;  // the time so far in samples
  std::uint64_t edge_ = 0;     // and in T-states
  unsigned level_ = 0;         // the level of the block's next pulse
  std::uint32_t pending_ = 0;  // a duration waiting ...
  unsigned count_ = 0;         // ... repeated this often
  std::uint64_t block_at_ = 0;
};

}  // namespace tapefile

#endif  // TAPEFILE_PZX_H_
