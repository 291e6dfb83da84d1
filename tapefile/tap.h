// Our tapes written from runs: the old layout (a 4-byte rate, then the
// stream) or the new one (the 40-byte header of tapeimage/new_header.h, its
// data size set to the samples written once they are all there), the
// stream most significant bit first, 1 for the high level.
#ifndef TAPEFILE_TAP_H_
#define TAPEFILE_TAP_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tapefile/bits.h"
#include "tapefile/io.h"
#include "tapefile/runs.h"
#include "tapeimage/new_header.h"

namespace tapefile {

// A tape of runs at one rate.
class tap_writer : public run_sink {
 public:
  // The old layout when `header` is nothing, else the new one with its
  // name, protect flag and format code (rate and data size are set here).
  tap_writer(sink* out, std::uint32_t rate, std::optional<tapeimage::tape_header> header);
  bool run(unsigned level, std::uint64_t samples) override;
  bool runs(unsigned level, std::span<const std::uint32_t> samples) override;
  // Ends the file; false if writing failed or the tape doesn't fit (why()).
  bool finish();
  const std::string& why() const { return why_; }

 private:
  bool start();

  sink* out_;
  std::uint32_t rate_;
  std::optional<tapeimage::tape_header> header_;
  bit_packer bits_;
  bool started_ = false;
  std::string why_;
};

}  // namespace tapefile

#endif  // TAPEFILE_TAP_H_
