// The one reader of tapes, whatever file holds them: our two layouts (see
// tapeimage/), CSW (csw.h), TZX (tzx.h) and PZX (pzx.h), told apart by
// their first bytes:
//
//   "Compressed Square Wave" 0x1A   CSW
//   "ZXTape!" 0x1A                  TZX
//   "PZXT"                          PZX
//   anything else                   our tape, old or new layout
//
// Every program that reads a tape reads it here, as runs; runs_to_stream
// turns them into our one-bit stream for the programs that play or draw it.
#ifndef TAPEFILE_TAPE_FILE_H_
#define TAPEFILE_TAPE_FILE_H_

#include <cstdint>
#include <span>

#include "tapefile/bits.h"
#include "tapefile/info.h"
#include "tapefile/io.h"
#include "tapefile/runs.h"
#include "tapeimage/tape_stream.h"

namespace tapefile {

// What holds a tape.
enum class file_kind { csw, tzx, pzx, tape };

// The kind a file's first bytes show.
file_kind identify(std::span<const unsigned char> head);

// Reads the tape in `in` (a file of `size` bytes, from its start) into
// `out`, noting what it holds in *info. Our tapes' bit order is found from
// the signal. `progress`, if given, hears the bytes read so far.
outcome read_tape(source& in, std::uint64_t size, timed_sink* out, file_info* info);

// Reads `head`, the first bytes of a file, read already, then the rest of
// the file through `rest`. `head` must outlive the function.
read_function after_head(std::span<const unsigned char> head, read_function rest);

// What reading a tape through for its length learned.
struct tape_length {
  outcome got;                // how the reading went
  std::uint32_t rate = 0;     // the rate it was read at
  std::uint64_t samples = 0;  // its samples at that rate
};

// Reads the tape in `in` (a file of `size` bytes, from its start) through
// for its length at `rate` (0: the file's own rate, or the retimer's
// default for pulses of no rate), noting what it holds in *info.
tape_length measure_tape(source& in, std::uint64_t size, std::uint32_t rate, file_info* info);

// Reads the tape in `in` (a file of `size` bytes, from its start) at
// `rate` into `out` as our one-bit stream, most significant bit first.
// Not ok, with no io failure and no reason, when `out` stopped.
outcome read_tape_stream(source& in, std::uint64_t size, std::uint32_t rate,
                         tapeimage::stream_sink* out);

// Runs packed into our tape stream (most significant bit first) for a
// reader of streams.
class runs_to_stream : public run_sink {
 public:
  explicit runs_to_stream(tapeimage::stream_sink* out);
  bool run(unsigned level, std::uint64_t samples) override;
  // Hands on the last partial byte; false if the reader stopped.
  bool finish();
  // The samples so far.
  std::uint64_t samples() const { return samples_; }

 private:
  tapeimage::stream_sink* out_;
  sink bytes_;
  bit_packer packer_;
  std::uint64_t samples_ = 0;
};

}  // namespace tapefile

#endif  // TAPEFILE_TAPE_FILE_H_
