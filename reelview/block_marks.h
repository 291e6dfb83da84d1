// The blocks real machines' loaders (schemes/) find in the one-bit stream
// drawn, for the marks on the overview: the stream's samples at the tape's
// rate become pulses (runs of equal samples, in seconds) fed to every
// scheme's streaming loader; of each block only its span, scheme, kind,
// name and outcome are kept, never its bytes.
#ifndef REELVIEW_BLOCK_MARKS_H_
#define REELVIEW_BLOCK_MARKS_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "schemes/scheme.h"
#include "tapeimage/tape_stream.h"

namespace reelview {

// A block a loader found.
struct block_mark {
  double start = 0;  // seconds from the tape's start
  double end = 0;    // after its leader's and bits' pulses, as measured
  std::string scheme;
  std::string kind;     // "header" or "data"
  std::string name;     // a header's name, or empty
  std::string outcome;  // "ok" or what failed
  std::uint64_t bytes = 0;
  bool ok() const { return outcome == "ok"; }
};

// Reads a one-bit stream (most significant bit first unless set_order says
// otherwise) for the blocks in it.
class block_finder : public tapeimage::stream_sink {
 public:
  explicit block_finder(double rate);
  void set_order(tapeimage::bit_order order) override;
  bool take(std::span<const unsigned char> bytes) override;
  bool take_partial(unsigned char byte, unsigned bits) override;
  // Ends the stream; the blocks found in order of their start, of the
  // schemes with a block that loads (the other loaders take stretches of
  // a foreign scheme for broken blocks), as reelinfo --blocks lists them.
  std::vector<block_mark> finish();

 private:
  void take_bits(unsigned char byte, unsigned bits);
  void send();
  void flush();
  // Every scheme's loader, handing its blocks to found_.
  std::vector<std::unique_ptr<schemes::loader>> loaders();

  double rate_;
  std::vector<block_mark> found_;
  bool lsb_ = false;
  bool level_ = false;
  std::uint64_t run_ = 0;              // samples of the run under way
  std::uint64_t sent_ = 0;             // samples of the pulses handed on
  std::uint64_t batch_samples_ = 0;    // samples of those not yet handed on
  schemes::feeder feeder_{loaders()};  // the loaders and the pulses not yet handed on
};

}  // namespace reelview

#endif  // REELVIEW_BLOCK_MARKS_H_
