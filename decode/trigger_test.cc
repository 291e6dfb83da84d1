// The trigger alone: the hysteresis and the noise floor keep small swings
// from changing the level; a swing past them changes it where it passes.
#include "decode/trigger.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace decode {
namespace {

// Where the trigger, holding low between levels -1000 and 1000 (midpoint 0)
// with `hysteresis` and `floor` (the noise floor and the trigger's own),
// changes on `y`.
std::vector<std::int64_t> fired_on(const std::vector<std::int32_t>& y, double hysteresis,
                                   std::int32_t floor) {
  trigger tr(hysteresis);
  tr.high = 1000;
  tr.low = -1000;
  tr.plateau_high = 1000;
  tr.plateau_low = -1000;
  tr.peak_high = 1000;
  tr.peak_low = -1000;
  tr.peak_amplitude = 1000;
  tr.floor = floor;
  tr.swing_floor = floor;
  tr.entry = false;
  tr.mask = -1;
  tr.peak = 1000;
  tr.set_threshold();
  std::vector<std::int64_t> at;
  auto fired = [&](std::int64_t n, std::int32_t t, std::int32_t) {
    tr.turn(n, t, false);
    at.push_back(n);
  };
  tr.scan<false>(y.data(), 0, static_cast<std::int64_t>(y.size()), fired, [](std::int64_t) {});
  return at;
}

// A square wave of `swing` either side of 0: eight samples low, eight high.
std::vector<std::int32_t> square(std::int32_t swing) {
  std::vector<std::int32_t> y;
  for (int cycle = 0; cycle < 3; ++cycle) {
    y.insert(y.end(), 8, -swing);
    y.insert(y.end(), 8, swing);
  }
  return y;
}

TEST(Trigger, ChangesOnlyWhereTheSwingPassesTheHysteresisAndTheFloor) {
  // Hysteresis 0.5 of the tracked half-swing 1000: 500 past the midpoint.
  struct swing_case {
    const char* name;
    std::int32_t swing;
    double hysteresis;
    std::int32_t floor;
    std::vector<std::int64_t> fired;
  };
  const std::vector<std::int64_t> every{8, 16, 24, 32, 40};
  const swing_case cases[] = {
      {"within the hysteresis", 499, 0.5, 1, {}},
      {"past the hysteresis", 501, 0.5, 1, every},
      {"past no hysteresis, within the floor", 299, 0.0, 300, {}},
      {"past the floor", 400, 0.0, 300, every},
      {"past the hysteresis, within a higher floor", 600, 0.5, 700, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fired_on(square(c.swing), c.hysteresis, c.floor), c.fired) << c.name;
  }
}

TEST(Trigger, TheRunsItEndsMoveTheTrackedLevels) {
  // Runs that peak at 2000 either side lift the tracked levels a quarter
  // of the way each time, from 1000.
  trigger tr(0.5);
  tr.high = 1000;
  tr.low = -1000;
  tr.peak_high = 1000;
  tr.peak_low = -1000;
  tr.entry = false;
  tr.mask = -1;
  tr.peak = 2000;
  tr.set_threshold();
  tr.turn(10, -2000, false);  // ends a low run that reached -2000
  EXPECT_EQ(tr.low, -1250);
  EXPECT_EQ(tr.peak_low, -1250);
  EXPECT_EQ(tr.mask, 0);
  EXPECT_EQ(tr.last_run, 11);
  EXPECT_EQ(tr.run_start, 11);
  // Hiss that crossed and came back turns the level back, nothing tracked;
  // the low run goes on from where it began (sample 0, its sum 20000), the
  // samples since, summed toward the high level, taken from its sum.
  tr.run_sum = 3000;
  tr.undo(-1500, 0, 20000);
  EXPECT_EQ(tr.mask, -1);
  EXPECT_EQ(tr.peak, 1500);
  EXPECT_EQ(tr.low, -1250);
  EXPECT_EQ(tr.run_start, 0);
  EXPECT_EQ(tr.run_sum, 17000);
}

}  // namespace
}  // namespace decode
