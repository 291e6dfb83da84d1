// The smoothing's width: the shortest cluster of pulse lengths, and a
// real machine's tape whose long pilot fills the look-ahead.
#include "decode/smoothing.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/deck_testutil.h"
#include "decode/scheme_deck_testutil.h"
#include "decode/signal_path.h"
#include "decode/wear_testutil.h"
#include "schemes/scheme.h"

namespace decode {
namespace {

// Runs of `length`, `count` of them, appended to *runs.
void add(std::vector<std::int64_t>* runs, std::int64_t length, int count) {
  runs->insert(runs->end(), static_cast<std::size_t>(count), length);
}

struct cluster_case {
  std::string name;
  std::vector<std::pair<std::int64_t, int>> histogram;  // length, count
  std::int64_t cluster;                                 // shortest_cluster
  std::int64_t shortest;                                // shortest_pulse
  int width;                                            // width_for(shortest)
};

TEST(Smoothing, TakesTheShortestClusterOfPulsesNotTheHissTailNorTheBulk) {
  const std::vector<cluster_case> cases = {
      // A ROM loader's look-ahead: pilot pulses of 27-28 samples, a few
      // hundred bit pulses of 11 and 22, the odd short run of hiss.
      {"pilot with a few bits",
       {{1, 18},
        {2, 15},
        {3, 7},
        {5, 7},
        {9, 6},
        {10, 4},
        {11, 227},
        {12, 2},
        {22, 77},
        {27, 4719},
        {28, 4718},
        {29, 10}},
       11,
       11,
       7},
      // Tones: most runs in the short cluster; its 10% point is kept.
      {"two tones",
       {{7, 6}, {8, 1227}, {9, 6848}, {10, 3227}, {11, 164}, {17, 150}, {18, 323}, {19, 195}},
       9,
       8,
       5},
      // Hiss alone makes short runs, spread thin: no cluster, the 10% point.
      {"hiss tail only", {{2, 3}, {3, 4}, {4, 3}, {5, 2}, {6, 3}, {40, 400}}, 40, 40, 27},
      // A broad cluster of short runs whose shortest side holds most.
      {"broad",
       {{3, 90}, {4, 467}, {5, 1157}, {6, 1124}, {7, 1165}, {8, 1387}, {9, 719}, {62, 264}},
       5,
       5,
       3},
      {"too few", {{11, 19}}, 11, 0, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> runs;
    for (const auto& [length, count] : c.histogram) add(&runs, length, count);
    const std::int64_t cluster = smoothing::shortest_cluster(runs);
    const std::int64_t shortest = smoothing::shortest_pulse(runs);
    EXPECT_EQ(cluster, c.cluster) << c.name;
    EXPECT_EQ(shortest, c.shortest) << c.name;
    EXPECT_EQ(smoothing::width_for(shortest), c.width) << c.name;
  }
}

TEST(Smoothing, ARomTapeWhosePilotFillsTheLookAheadLoadsUnderHiss) {
  // The published pilot of 5 s before the header and 2 s before the data
  // (the look-ahead's 8 s hold a few hundred bit pulses among 11000 of
  // pilot), white hiss at 12 dB: the bits of 11 and 22 samples must not be
  // smoothed away by a width fitted to the pilot's 27.
  const schemes::scheme* rom = schemes::find("rom");
  ASSERT_NE(rom, nullptr);
  const auto want = scheme_deck::blocks(3, 200);
  schemes::render_options options;
  options.pause = 0.5;
  const auto rendered = schemes::render(*rom, want, options);
  ASSERT_EQ(scheme_deck::count(scheme_deck::loaded(*rom, rendered, want)), 2);
  wear::conditions c;
  c.snr_db = 12;
  c.seed = 5;
  const deck::recording rec =
      wear::record(scheme_deck::wear_pulses(rendered), wear::shape::square, c);
  const auto samples = deck::to_int32(rec, 16);
  settings s;
  s.sound_rate = c.rate;
  s.tape_rate = c.rate;
  s.measure = true;
  signal_path path(s);
  std::vector<unsigned char> out;
  path.push(samples, &out);
  path.finish(&out);
  const auto got = scheme_deck::loaded(
      *rom, scheme_deck::pulses_of_levels(scheme_deck::unpack(out, path.tape_samples()), c.rate),
      want);
  EXPECT_EQ(scheme_deck::count(got), 2) << "smoothed over " << path.figures().smoothing;
  // 0.7 times the bit pulses' 11 samples at most.
  EXPECT_LE(path.figures().smoothing, 7);
}

}  // namespace
}  // namespace decode
