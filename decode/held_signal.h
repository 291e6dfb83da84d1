// The filtered signal the deciding half holds, shared by its stages: the
// samples from an absolute index on, and their smoothed copy when the
// signal is smoothed.
//
// In/out: signed 32-bit samples at full scale 2^23, indexed from 0, the
//         first sample of the recording.
#ifndef DECODE_HELD_SIGNAL_H_
#define DECODE_HELD_SIGNAL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace decode {

struct held_signal {
  held_signal() = default;
  held_signal(const held_signal&) = delete;
  held_signal& operator=(const held_signal&) = delete;

  std::vector<std::int32_t> sig;                 // filtered
  std::vector<std::int32_t> smo;                 // smoothed, when smoothing
  const std::vector<std::int32_t>* view = &sig;  // the one the trigger sees
  std::int64_t first = 0;                        // absolute index of sig[0]

  // The trigger sees the smoothed signal.
  void see_smoothed(bool smoothed) { view = smoothed ? &smo : &sig; }
  bool smoothed() const { return view == &smo; }
  // The end of the filtered signal held (absolute).
  std::int64_t received() const { return first + static_cast<std::int64_t>(sig.size()); }
  // The end of the signal the trigger sees (absolute).
  std::int64_t end() const { return first + static_cast<std::int64_t>(view->size()); }
  // The signal the trigger sees at absolute sample j (held).
  std::int32_t at(std::int64_t j) const { return (*view)[static_cast<std::size_t>(j - first)]; }
  // The filtered signal before smoothing at absolute sample j (held).
  std::int32_t raw(std::int64_t j) const { return sig[static_cast<std::size_t>(j - first)]; }
  // The signal the trigger sees from absolute sample j on (held).
  const std::int32_t* from(std::int64_t j) const { return view->data() + (j - first); }
};

// `v` sign-adjusted to the level held: itself for high (mask 0), negated
// for low (mask -1).
inline std::int32_t toward(std::int32_t v, std::int32_t mask) { return (v ^ mask) - mask; }

}  // namespace decode

#endif  // DECODE_HELD_SIGNAL_H_
