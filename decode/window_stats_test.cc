// The windowed statistics: the shape that tells two levels from hiss, and
// the segments' measures the same however the signal comes in pieces.
#include "decode/window_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace decode {
namespace {

TEST(WindowStats, ShapeIsOneForTwoLevelsAndLessForMore) {
  // moments_of takes every second sample: each value is given twice.
  struct shape_case {
    const char* name;
    std::vector<std::int32_t> values;  // repeated in turn
    double want;
  };
  const shape_case cases[] = {
      {"two levels, even", {1000, -1000}, 1.0},
      {"two levels, one in ten high",
       {5000, -300, -300, -300, -300, -300, -300, -300, -300, -300},
       1.0},
      {"three levels, even", {1000, 0, -1000}, 2.0 / 3},
      {"a constant", {700}, 0.0},
  };
  for (const auto& c : cases) {
    std::vector<std::int32_t> y;
    for (int r = 0; r < 30; ++r) {
      for (const std::int32_t v : c.values) y.insert(y.end(), 2, v);
    }
    EXPECT_NEAR(shape(moments_of(y.data(), y.size())), c.want, 1e-9) << c.name;
  }
}

TEST(WindowStats, SegmentsMeasureTheSameInAnyPieces) {
  // 10 segments of 50 samples and a short one of 17: each segment's sums of
  // powers of its samples at even offsets, whatever the pieces.
  std::vector<std::int32_t> y(517);
  std::uint32_t x = 99;
  for (auto& v : y) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::int32_t>((x >> 9) % 20001) - 10000;
  }
  for (const std::size_t piece : {1u, 7u, 50u, 51u, 517u}) {
    segment_meter meter(50);
    std::vector<segment_moments> got;
    for (std::size_t i = 0; i < y.size(); i += piece) {
      const std::vector<std::int32_t> part(
          y.begin() + static_cast<std::ptrdiff_t>(i),
          y.begin() + static_cast<std::ptrdiff_t>(std::min(y.size(), i + piece)));
      meter.measure(part, false, &got);
    }
    meter.measure({}, true, &got);
    ASSERT_EQ(got.size(), 11u) << piece;
    for (std::size_t k = 0; k < got.size(); ++k) {
      double want[5] = {};
      for (std::size_t j = k * 50; j < std::min(y.size(), k * 50 + 50); j += 2) {
        const double v = y[j];
        want[0] += 1;
        want[1] += v;
        want[2] += v * v;
        want[3] += v * v * v;
        want[4] += v * v * v * v;
      }
      const moments& m = got[k].m;
      const double have[5] = {m.n, m.s1, m.s2, m.s3, m.s4};
      EXPECT_EQ(got[k].index, static_cast<std::int64_t>(k)) << piece;
      for (int p = 0; p < 5; ++p) {
        EXPECT_NEAR(have[p], want[p], 1e-9 * std::abs(want[p]) + 1e-6) << piece << ", " << k;
      }
    }
  }
}

}  // namespace
}  // namespace decode
