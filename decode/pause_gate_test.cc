// The pause gate alone: open over a block, closed in the pauses either side.
#include "decode/pause_gate.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace decode {
namespace {

// What the gate hands on: its open runs, and where it opened and closed.
struct recorded {
  std::vector<std::pair<std::int64_t, std::int64_t>> open;
  std::vector<std::int64_t> openings, closings;
  void closing(std::int64_t n) { closings.push_back(n); }
  void opening(std::int64_t n, std::int64_t) { openings.push_back(n); }
  void open_run(std::int64_t from, std::int64_t to) {
    if (!open.empty() && open.back().second == from) {
      open.back().second = to;
    } else {
      open.emplace_back(from, to);
    }
  }
  void closed_run(std::int64_t, std::int64_t) {}
};

TEST(PauseGate, OpensOverABlockAndClosesInThePauses) {
  // At 44100 Hz (segments of 441 samples, the energy window 66 samples
  // each side): silence or hiss, a square wave of 20-sample periods from
  // sample 8820 to 22050, then the same as before it.
  struct pause_case {
    const char* name;
    std::int32_t hiss;  // the hiss in the pauses: a sum of four draws from +-hiss
  };
  const pause_case cases[] = {{"silent pauses", 0}, {"hiss 35 dB down", 1 << 14}};
  for (const auto& c : cases) {
    held_signal held;
    std::uint32_t x = 7;
    for (std::int64_t n = 0; n < 30870; ++n) {
      std::int32_t noise = 0;
      for (int draw = 0; draw < 4 && c.hiss > 0; ++draw) {
        x = x * 1103515245u + 12345u;
        noise +=
            static_cast<std::int32_t>((x >> 8) % static_cast<std::uint32_t>(2 * c.hiss)) - c.hiss;
      }
      const bool block = n >= 8820 && n < 22050;
      held.sig.push_back(block ? ((n / 10) % 2 == 0 ? 1 << 20 : -(1 << 20)) : noise);
    }
    const double quiet = std::pow(std::pow(10.0, -66.0 / 20) * 8388608.0, 2);  // -66 dBFS
    segment_marks marks(441, quiet);
    marks.update(held.sig.data(), 0, held.end(), true, 0);
    pause_gate gate(held, marks, 66);
    // The trigger's levels, which say how far past the midpoint a swing
    // keeps a block's end open: the square's, the floor twice the hiss.
    trigger tr(0.5);
    tr.high = 1 << 20;
    tr.low = -(1 << 20);
    tr.floor = 40000;
    tr.set_threshold();
    recorded r;
    for (std::int64_t k = 0; k * 441 < held.end(); ++k) {
      gate.run(k * 441, std::min<std::int64_t>((k + 1) * 441, held.end()), k, tr, r);
    }
    ASSERT_EQ(r.open.size(), 1u) << c.name;
    EXPECT_GE(r.open[0].first, 8820 - 2) << c.name;
    EXPECT_LE(r.open[0].first, 8820 + 2) << c.name;
    EXPECT_GE(r.open[0].second, 22050 - 2) << c.name;
    EXPECT_LE(r.open[0].second, 22050 + 2) << c.name;
    EXPECT_EQ(r.openings, std::vector<std::int64_t>{r.open[0].first}) << c.name;
    EXPECT_EQ(r.closings, std::vector<std::int64_t>{r.open[0].second}) << c.name;
  }
}

}  // namespace
}  // namespace decode
