// Feeds the samples of a one-bit stream that lie in a stretch to the pulse
// statistics and, for a zoomed view, the trace: a tape's stream as read, or
// the stream the signal path decides from a recording.
#ifndef REELVIEW_STRETCH_SINK_H_
#define REELVIEW_STRETCH_SINK_H_

#include <cstdint>
#include <span>

#include "reelview/pulses.h"
#include "reelview/trace.h"
#include "tapeimage/tape_stream.h"

namespace reelview {

// The samples [first, end) of a stream.
class stretch_sink : public tapeimage::stream_sink {
 public:
  stretch_sink(std::uint64_t first, std::uint64_t end, pulse_stats* stats, trace* zoom)
      : first_(first), end_(end), stats_(stats), zoom_(zoom) {}

  void set_order(tapeimage::bit_order order) override {
    order_ = order;
    if (also_ != nullptr) also_->set_order(order);
  }
  // Hands the whole stream to `also` as well (the loaders that mark blocks).
  void also_to(tapeimage::stream_sink* also) { also_ = also; }

  bool take(std::span<const unsigned char> bytes) override;
  bool take_partial(unsigned char byte, unsigned bits) override;

  // Ends the stretch.
  void finish() { stats_->finish(); }

 private:
  // The next `n` samples, held in `bytes`.
  void feed(std::span<const unsigned char> bytes, std::uint64_t n);
  // Samples a .. b - 1 of `bytes` into the trace.
  void trace_samples(std::span<const unsigned char> bytes, std::uint64_t a, std::uint64_t b);

  std::uint64_t first_, end_;
  pulse_stats* stats_;
  trace* zoom_;
  tapeimage::bit_order order_ = tapeimage::bit_order::msb_first;
  std::uint64_t pos_ = 0;
  tapeimage::stream_sink* also_ = nullptr;
};

}  // namespace reelview

#endif  // REELVIEW_STRETCH_SINK_H_
