// The filters: the low-pass's response, and the same signal however the
// samples are cut.
#include "decode/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace decode {
namespace {

TEST(Filters, LowPassFollowsTheButterworthResponse) {
  // Sines through the fixed-point low-pass at 6000 Hz (no high-pass): the
  // gain is the bilinear Butterworth's, 1 / sqrt(1 + (tan(pi f / fs) /
  // tan(pi fc / fs))^4), within 0.1 dB.
  const double rate = 44100;
  const double corner = 6000;
  const filter_coefs c = make_filter_coefs(0, corner, rate);
  for (const double hz : {500.0, 3000.0, 6000.0, 9000.0, 15000.0}) {
    std::vector<std::int32_t> in(44100);
    for (std::size_t i = 0; i < in.size(); ++i) {
      in[i] = static_cast<std::int32_t>(std::lround(
          4000000 * std::sin(2 * 3.14159265358979 * hz * static_cast<double>(i) / rate)));
    }
    std::vector<std::int32_t> out(in.size());
    filter_state f;
    filter_block<true>(f, c, in.data(), out.data(), in.size());
    double power_in = 0;
    double power_out = 0;
    for (std::size_t i = 4410; i < in.size(); ++i) {
      power_in += static_cast<double>(in[i]) * in[i];
      power_out += static_cast<double>(out[i]) * out[i];
    }
    const double gain_db = 10 * std::log10(power_out / power_in);
    const double ratio =
        std::tan(3.14159265358979 * hz / rate) / std::tan(3.14159265358979 * corner / rate);
    const double want_db = -10 * std::log10(1 + std::pow(ratio, 4));
    EXPECT_NEAR(gain_db, want_db, 0.1) << hz << " Hz";
  }
}

TEST(Filters, GiveTheSameSignalHoweverTheSamplesAreCut) {
  // The high-pass moves its DC estimate once per 16 samples: the groups
  // count from the first sample, not from each call's first, and the
  // low-pass carries its history; pieces of any size give the signal of
  // one piece.
  std::vector<std::int32_t> in(5000);
  std::uint32_t x = 12345;
  for (auto& v : in) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::int32_t>((x >> 8) % 2000000) - 700000;
  }
  for (const bool lowpass : {false, true}) {
    const filter_coefs c = make_filter_coefs(20, lowpass ? 6000 : 0, 44100);
    auto run = [&](std::size_t piece) {
      filter_state f;
      f.dc = std::int64_t{300000} * 65536;
      std::vector<std::int32_t> out(in.size());
      for (std::size_t i = 0; i < in.size(); i += piece) {
        const std::size_t n = std::min(piece, in.size() - i);
        if (lowpass) {
          filter_block<true>(f, c, in.data() + i, out.data() + i, n);
        } else {
          filter_block<false>(f, c, in.data() + i, out.data() + i, n);
        }
      }
      return out;
    };
    const std::vector<std::int32_t> whole = run(in.size());
    for (const std::size_t piece : {1u, 7u, 15u, 16u, 17u, 1000u}) {
      EXPECT_TRUE(run(piece) == whole) << (lowpass ? "low-pass, " : "") << "pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace decode
