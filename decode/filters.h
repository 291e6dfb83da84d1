// The signal path's filters in fixed point: a one-pole high-pass that
// removes DC and drift, and an optional two-pole Butterworth low-pass (its
// coefficients from audio/lowpass.h).
//
// Samples: signed 32-bit at full scale 2^23. The high-pass keeps a DC
// estimate in 1/65536 steps and moves it by hp/65536 of the difference a
// sample; the low-pass runs in direct form I with coefficients in 1/2^28
// steps.
#ifndef DECODE_FILTERS_H_
#define DECODE_FILTERS_H_

#include <cstddef>
#include <cstdint>

namespace decode {

// The state of the high-pass and the low-pass.
struct filter_state {
  std::int64_t dc = 0;  // DC estimate in 1/65536 steps
  std::int64_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  int grouped = 0;             // samples of the high-pass's group of 16 so far
  std::int64_t group_sum = 0;  // their sum
};

// The filters' coefficients.
struct filter_coefs {
  std::int64_t hp = 0;                                  // 1/65536 steps
  std::int64_t hp16 = 0;                                // the same for 16 samples at once
  std::int64_t b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // 1/2^28 steps
};

// The coefficients for a high-pass at `highpass_hz` (0: none) and a
// low-pass at `lowpass_hz` (0: none) for samples at `rate_hz`.
filter_coefs make_filter_coefs(double highpass_hz, double lowpass_hz, double rate_hz);

// One sample through the high-pass and, if kLowpass, the low-pass.
template <bool kLowpass>
inline std::int32_t filter_step(filter_state& f, const filter_coefs& c, std::int32_t x) {
  const std::int64_t diff = std::int64_t{x} * 65536 - f.dc;
  f.dc += (diff * c.hp) >> 16;
  std::int64_t y = diff >> 16;
  if constexpr (kLowpass) {
    const std::int64_t out =
        (c.b0 * y + c.b1 * f.x1 + c.b2 * f.x2 - c.a1 * f.y1 - c.a2 * f.y2) >> 28;
    f.x2 = f.x1;
    f.x1 = y;
    f.y2 = f.y1;
    f.y1 = out;
    y = out;
  }
  return static_cast<std::int32_t>(y);
}

// Runs `n` samples through the filters. Without the low-pass, the DC
// estimate moves once per group of 16 samples by their mean, which keeps
// the per-sample work free of a chain of dependent multiplications; its
// coefficient for a group (hp16) is that of 16 single steps. The groups
// count from the first sample the state has seen, so that the output is
// the same however the samples are cut into calls.
template <bool kLowpass>
inline void filter_block(filter_state& state, const filter_coefs& c, const std::int32_t* in,
                         std::int32_t* out, std::size_t n) {
  filter_state f = state;
  std::size_t i = 0;
  if constexpr (kLowpass) {
    for (; i < n; ++i) out[i] = filter_step<kLowpass>(f, c, in[i]);
  } else {
    // One sample of a group that a call cut (its start or its end).
    auto single = [&](std::size_t j) {
      out[j] = in[j] - static_cast<std::int32_t>(f.dc >> 16);
      f.group_sum += in[j];
      if (++f.grouped == 16) {
        f.dc += ((f.group_sum * 4096 - f.dc) * c.hp16) >> 16;
        f.grouped = 0;
        f.group_sum = 0;
      }
    };
    for (; i < n && f.grouped != 0; ++i) single(i);
    for (; i + 16 <= n; i += 16) {
      const auto dc = static_cast<std::int32_t>(f.dc >> 16);
      std::int64_t sum = 0;
      for (std::size_t j = 0; j < 16; ++j) {
        out[i + j] = in[i + j] - dc;
        sum += in[i + j];
      }
      f.dc += ((sum * 4096 - f.dc) * c.hp16) >> 16;
    }
    for (; i < n; ++i) single(i);
  }
  state = f;
}

}  // namespace decode

#endif  // DECODE_FILTERS_H_
