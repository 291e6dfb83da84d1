/*
 * Writes runs at one rate as our tape file. start() puts either the old 4-byte rate or a 40-byte
 * new header with a zero data size, and run and runs pack levels into bits_, which writes after
 * it. finish() ends the packed stream, then for the new layout re-encodes the header with the
 * final count and patches only bytes 32 to 35. start() runs on the first call of run, runs or
 * finish, so a tape with no runs still gets its header.
 */
#include "tapefile/tap.h"

#include <span>

#include "tapeimage/old_image.h"

namespace tapefile {

tap_writer::tap_writer(sink* out, std::uint32_t rate, std::optional<tapeimage::tape_header> header)
    : out_(out), rate_(rate), header_(std::move(header)), bits_(out) {}

bool tap_writer::start() {
  started_ = true;
  // The rate goes into a signed 32-bit field, and 0x7fffffff is the largest it holds.
  if (rate_ > 0x7fffffff) {
    why_ = std::to_string(rate_) + " Hz, more than a tape's header holds";
    return false;
  }
  const auto rate = static_cast<std::int32_t>(rate_);
  if (!header_) return out_->put(tapeimage::encode_old_header(rate));
  header_->frequency = rate;
  // Zero for now; finish() patches in the real count.
  header_->data_size = 0;
  return out_->put(tapeimage::encode_new_header(*header_));
}

bool tap_writer::run(unsigned level, std::uint64_t samples) {
  if (!started_ && !start()) return false;
  // The new header counts samples in 32 bits, so 4294967290 written plus a run of 10 is refused
  // before any of it is packed.
  if (header_ && bits_.samples() + samples > 0xffffffffu) {
    why_ = "more than 4294967295 samples, more than a new tape's header counts";
    return false;
  }
  return bits_.add(level, samples);
}

bool tap_writer::runs(unsigned level, std::span<const std::uint32_t> samples) {
  if (!started_ && !start()) return false;
  // Only the new layout caps the count; the old one packs the whole batch at once.
  if (header_) {
    std::uint64_t sum = 0;
    for (const std::uint32_t s : samples) sum += s;
    // Run by run, to stop where the header's count ends.
    if (bits_.samples() + sum > 0xffffffffu) return run_sink::runs(level, samples);
  }
  return bits_.add_runs(level, samples);
}

bool tap_writer::finish() {
  if (!started_ && !start()) return false;
  unsigned last = 8;
  if (!bits_.finish(&last)) return false;
  if (header_) {
    header_->data_size = static_cast<std::uint32_t>(bits_.samples());
    const auto h = tapeimage::encode_new_header(*header_);
    // The stream already follows the header, so only these four bytes are rewritten in place.
    if (!out_->patch(32, std::span<const unsigned char>(h).subspan(32, 4))) return false;
  }
  return out_->flush();
}

}  // namespace tapefile
