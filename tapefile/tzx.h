// TZX files: "ZXTape!", 0x1A, major 1, minor 20, then blocks, each an ID
// byte and its body. Times are T-states of 3.5 MHz; numbers little-endian.
//
//   0x10 standard speed data  2 pause ms, 2 length, data (the ROM's timings:
//                             pilot 2168 x 8063 (flag < 128) or x 3223,
//                             sync 667 735, bits 855 855 / 1710 1710)
//   0x11 turbo speed data     2 pilot, 2 sync1, 2 sync2, 2 zero, 2 one,
//                             2 pilot count, 1 bits in last byte, 2 pause,
//                             3 length, data
//   0x12 pure tone            2 pulse length, 2 count
//   0x13 pulse sequence       1 count, count x 2 lengths
//   0x14 pure data            2 zero, 2 one, 1 bits in last byte, 2 pause,
//                             3 length, data
//   0x15 direct recording     2 T-states a sample, 2 pause, 1 bits in last
//                             byte (1-8), 3 length N, N bytes: a bit a
//                             sample, most significant first, 1 = high
//   0x18 CSW recording        4 length (10 + N), 2 pause, 3 rate, 1
//                             compression (1 RLE, 2 Z-RLE), 4 pulses, N
//                             bytes of CSW data
//   0x20 pause                2 ms; 0 stops the tape
//   0x2B set signal level     4 length (1), 1 level (0 low, 1 high)
//
// How they become runs. Bits go most significant first, two pulses a bit.
// A pulse of the data blocks (0x10-0x14) starts with an edge: the level
// flips, then holds for the pulse. The level is low at the start. A pause
// of P ms holds a high level 1 ms more, then is low for the rest. A 0x15
// block's samples are levels at the block's own rate (3500000 / T-states,
// rounded); a 0x18 block's first pulse is at the level in force (the one a
// 0x2B before it set, which is how it is written), each pulse flipping it
// after. Other blocks carry no pulses this reader renders: they are
// skipped and noted (loops are not repeated, jumps not taken).
#ifndef TAPEFILE_TZX_H_
#define TAPEFILE_TZX_H_

#include <cstdint>
#include <span>
#include <string>

#include "tapefile/bits.h"
#include "tapefile/csw.h"
#include "tapefile/info.h"
#include "tapefile/io.h"
#include "tapefile/runs.h"

namespace tapefile {

// The file header's 10 bytes: signature, 0x1A, version 1.20.
inline constexpr unsigned char tzx_header[10] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20};

// True if `head` begins with "ZXTape!" and 0x1A.
bool is_tzx(std::span<const unsigned char> head);

// What a block of `id` is called ("direct recording", ...).
std::string tzx_block_name(unsigned id);

// The T-states a sample of a 0x15 block stores `rate` Hz as (rounded), 0
// when it can't (over 65535).
unsigned tzx_tstates_for(std::uint32_t rate);

// The rate a 0x15 block of `tstates` a sample plays at, rounded.
std::uint32_t tzx_rate_of(unsigned tstates);

// Reads a TZX file into `out`, noting its blocks in *info.
outcome read_tzx(source& in, timed_sink* out, file_info* info);

// Which block a TZX file is written as.
enum class tzx_block { direct, csw };

// A TZX file of runs: 0x15 blocks (a new one each 16 MiB of samples), or a
// 0x2B block with the first level and one 0x18 block.
class tzx_writer : public run_sink {
 public:
  tzx_writer(sink* out, std::uint32_t rate, tzx_block kind, csw_compression compression);
  bool run(unsigned level, std::uint64_t samples) override;
  // Runs at once, packed or RLE-coded a batch at a time.
  bool runs(unsigned level, std::span<const std::uint32_t> samples) override;
  // Ends the file; false if writing failed or the runs don't fit (why()).
  bool finish();
  const std::string& why() const { return why_; }
  // For 0x15: what the rate is stored as, when that is not exact; else empty.
  std::string rate_note() const;

 private:
  // Starts the file, and for 0x18 its two blocks, at the first level.
  bool start(unsigned level);
  // Starts and ends a 0x15 block.
  bool open_direct();
  bool close_direct();

  sink* out_;
  std::uint32_t rate_;
  tzx_block kind_;
  csw_compression compression_;
  unsigned tstates_ = 0;
  bool started_ = false;
  bit_packer bits_;
  std::uint64_t block_at_ = 0;     // where the open 0x15 or 0x18 block's header is
  std::uint64_t block_bytes_ = 0;  // the 0x15 block's data bytes so far, whole
  csw_data_writer csw_;
  std::string why_;
};

}  // namespace tapefile

#endif  // TAPEFILE_TZX_H_
