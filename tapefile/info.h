// What a reader learned of a pulse-level file on the way, for reports
// (reelinfo) and warnings.
#ifndef TAPEFILE_INFO_H_
#define TAPEFILE_INFO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tapefile {

// One block of a TZX or PZX file.
struct block_note {
  std::string id;        // "0x15", "PULS", ...
  std::string name;      // what it is
  bool rendered = true;  // false: skipped, no pulses of it
};

// What a file holds.
struct file_info {
  std::string format;                        // "CSW", "TZX", "PZX"
  std::string version;                       // "2.0", "1.20", ...
  std::string compression;                   // "RLE", "Z-RLE", or empty
  std::string encoder;                       // a CSW v2's encoding application
  std::uint32_t rate = 0;                    // the file's sampling rate, 0: none
  unsigned start_level = 0;                  // the level at the start
  std::uint64_t pulses = 0;                  // pulses read
  std::optional<std::uint64_t> said_pulses;  // the count a header gives
  std::vector<block_note> blocks;            // TZX, PZX blocks in order
  std::vector<std::string> warnings;         // what was odd but kept
};

}  // namespace tapefile

#endif  // TAPEFILE_INFO_H_
