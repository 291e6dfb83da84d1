// CSW (Compressed Square Wave) files. A pulse is the time between two level
// changes, in samples of the file's rate; the level flips after every pulse.
//
// Version 2 header, 0x34 bytes, then HDR bytes of extension, then the data:
//   0x00 22  "Compressed Square Wave"     0x16 1  0x1A
//   0x17  1  major version 2              0x18 1  minor version
//   0x19  4  sampling rate, Hz            0x1D 4  pulses after decompression
//   0x21  1  compression: 1 RLE, 2 Z-RLE  0x22 1  flags: bit 0 = starts high
//   0x23  1  HDR, the extension's length  0x24 16 encoding application
// Version 1 header, 0x20 bytes, then the data:
//   0x00-0x16 as above, 0x17 major 1, 0x18 minor, 0x19 2 bytes rate,
//   0x1B compression (1, RLE only), 0x1C flags (bit 0), 0x1D 3 reserved
//
// RLE data: a byte 1-255 is a pulse of that many samples; a byte 0 is
// followed by the pulse's length in 4 bytes (0xCDE9: 00 E9 CD 00 00); a
// length 0 only flips the level. Z-RLE: those bytes as one zlib stream
// (zlib header and Adler-32 trailer, as compress() makes it). All numbers
// little-endian. TZX block 0x18 holds the same data without the header.
#ifndef TAPEFILE_CSW_H_
#define TAPEFILE_CSW_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tapefile/info.h"
#include "tapefile/io.h"
#include "tapefile/runs.h"

namespace tapefile {

// The signature, 0x1A included: 23 bytes.
inline constexpr char csw_signature[] = "Compressed Square Wave\x1a";
inline constexpr std::size_t csw_signature_size = 23;
inline constexpr std::size_t csw1_header_size = 0x20;
inline constexpr std::size_t csw2_header_size = 0x34;

// How the pulse bytes are kept.
enum class csw_compression { rle = 1, zrle = 2 };

// A CSW header's fields.
struct csw_header {
  unsigned major = 2;
  unsigned minor = 0;
  std::uint32_t rate = 0;
  std::uint32_t pulses = 0;  // version 2 only
  csw_compression compression = csw_compression::zrle;
  bool starts_high = false;
  unsigned extension = 0;  // HDR, version 2 only
  std::string encoder;     // version 2 only, up to its first zero byte
};

// True if `head` begins with the signature.
bool is_csw(std::span<const unsigned char> head);

// The header at the start of `head` (the first 0x34 bytes or all there
// are), or false with *why. A header's size: 0x20 or 0x34 + HDR.
bool decode_csw_header(std::span<const unsigned char> head, csw_header* header, std::string* why);

// A version 2 header of `header`'s rate, count, compression, flag and
// encoder (HDR 0).
std::array<unsigned char, csw2_header_size> encode_csw2_header(const csw_header& header);

// Reads CSW pulse data of `compression` from `in`: `length` bytes, or to
// the end of the file when nullopt (a Z-RLE stream: to its end). Each pulse
// goes to `out` as a run at *level of `rate` Hz, flipping *level; *pulses
// counts them.
outcome read_csw_data(source& in, csw_compression compression, std::optional<std::uint64_t> length,
                      std::uint32_t rate, unsigned* level, timed_sink* out, std::uint64_t* pulses);

// Reads a whole CSW file (v1 or v2) into `out`, noting what it holds in
// *info (a pulse count that disagrees is a warning there).
outcome read_csw(source& in, timed_sink* out, file_info* info);

// Pulse data as RLE bytes, compressed for Z-RLE, to a sink. Z-RLE is one
// zlib stream (header 78 01, Adler-32 trailer) whose deflate data is cut
// at every 1 MiB of RLE bytes: each piece is deflated on its own (its
// runs may go on from the byte before it) and ends with a sync flush (an
// empty stored block), the last with the final block. Two threads deflate
// pieces beside the caller's work; the caller puts them to the sink in
// order, so the bytes are the same however the threads run (or without
// them). A tape of less than 1 MiB of RLE bytes is one piece, as
// compress() would make it.
class csw_data_writer {
 public:
  csw_data_writer(sink* out, csw_compression compression);
  ~csw_data_writer();
  csw_data_writer(const csw_data_writer&) = delete;
  csw_data_writer& operator=(const csw_data_writer&) = delete;
  // One pulse of `samples` (at most 0xFFFFFFFF); false if writing failed.
  bool pulse(std::uint32_t samples) {
    if (used_ + 5 > rle_.size() || samples == 0 || samples > 255) return pulse_wide(samples);
    ++pulses_;
    rle_[used_++] = static_cast<unsigned char>(samples);
    return true;
  }
  // Pulses of `samples` each; false if writing failed.
  bool pulses(std::span<const std::uint32_t> samples) {
    for (const std::uint32_t s : samples) {
      if (!pulse(s)) return false;
    }
    return true;
  }
  // Ends the data (the zlib stream); false if writing failed.
  bool finish();
  // The pulses written.
  std::uint64_t pulses() const { return pulses_; }

 private:
  // pulse() when the buffer is full or the pulse takes the long form.
  bool pulse_wide(std::uint32_t samples);
  // Hands the buffered RLE bytes on (compressed, for Z-RLE).
  bool drain(bool last);
  // Makes the deflate's slots and starts its threads, at the first piece.
  void start_deflate();
  // Puts the deflated piece of the slot whose turn it is, once done.
  bool put_next_piece();

  sink* out_;
  csw_compression compression_;
  struct zstate;
  std::unique_ptr<zstate> z_;
  std::vector<unsigned char> rle_ =
      std::vector<unsigned char>(1 << 20);  // RLE bytes not yet handed on
  std::size_t used_ = 0;
  std::uint64_t pulses_ = 0;
};

// A CSW v2 file of runs: the header, the data, then the true pulse count
// written into the header. The first run's level sets the flag.
class csw_writer : public run_sink {
 public:
  csw_writer(sink* out, std::uint32_t rate, csw_compression compression);
  bool run(unsigned level, std::uint64_t samples) override;
  bool runs(unsigned level, std::span<const std::uint32_t> samples) override;
  // Ends the file; false if writing failed or a pulse was too long (why()).
  bool finish();
  const std::string& why() const { return why_; }

 private:
  sink* out_;
  csw_header header_;
  csw_data_writer data_;
  bool started_ = false;
  std::string why_;
};

}  // namespace tapefile

#endif  // TAPEFILE_CSW_H_
