#include "tapefile/runs.h"

#include <gtest/gtest.h>

#include <random>

#include "tapefile/runs_testutil.h"

namespace tapefile {
namespace {

// Feeds `ticks` as alternating pulses (first high) of `clock` Hz to a
// retimer of `rate` and returns the sample lengths.
std::vector<std::uint64_t> retime(const std::vector<std::uint64_t>& ticks, std::uint32_t clock,
                                  std::uint32_t rate) {
  run_keeper kept;
  retimer r(rate, false, &kept);
  unsigned level = 1;
  for (const std::uint64_t t : ticks) {
    EXPECT_TRUE(r.run(level, t, clock, false));
    level ^= 1u;
  }
  EXPECT_TRUE(r.finish());
  std::vector<std::uint64_t> out;
  unsigned expect = 1;
  for (const plain& p : kept.runs) {
    EXPECT_EQ(p.level, expect);
    expect ^= 1u;
    out.push_back(p.samples);
  }
  return out;
}

TEST(Retimer, PlacesEveryEdgeOnTheRunningTotal) {
  // 1.26 samples a pulse: rounding each alone would give ten 1s (0.26 lost
  // each time); on the running total the edges fall at 1 3 4 5 6 8 9 10 11 13.
  EXPECT_EQ(retime(std::vector<std::uint64_t>(10, 100), tstate_clock, 44100),
            (std::vector<std::uint64_t>{1, 2, 1, 1, 1, 2, 1, 1, 1, 2}));
  // A sampled clock of the output's rate passes lengths through exactly.
  EXPECT_EQ(retime({5, 300, 70000, 1}, 44100, 44100),
            (std::vector<std::uint64_t>{5, 300, 70000, 1}));
  // Halves round up: 3 ticks of 2 Hz at 1 Hz end at 1.5 -> 2.
  EXPECT_EQ(retime({3, 1}, 2, 1), (std::vector<std::uint64_t>{2}));
}

TEST(Retimer, NeverDriftsOverALongTape) {
  // Four minutes of 79-T-state pulses at 44100 Hz (0.9954 samples each,
  // so one alone rounds to 1): the last edge lies within half a sample of
  // the exact time.
  struct counter : run_sink {
    bool run(unsigned, std::uint64_t samples) override {
      total += samples;
      return true;
    }
    std::uint64_t total = 0;
  } kept;
  retimer r(44100, false, &kept);
  const std::uint64_t count = 10000000;
  unsigned level = 0;
  for (std::uint64_t i = 0; i < count; ++i, level ^= 1u) {
    ASSERT_TRUE(r.run(level, 79, tstate_clock, false));
  }
  ASSERT_TRUE(r.finish());
  const std::uint64_t total = kept.total;
  const long double exact = static_cast<long double>(count) * 79 * 44100 / tstate_clock;
  EXPECT_LE(std::abs(static_cast<long double>(total) - exact), 0.5L);
}

TEST(Retimer, JoinsOneLevelAndDropsWhatComesToNoSample) {
  run_keeper kept;
  retimer r(1000, false, &kept);
  // 10 ms high, 0.1 ms low (no sample), 5 ms high, 3 ms high again, 2 ms low.
  ASSERT_TRUE(r.run(1, 35000, tstate_clock, false));
  ASSERT_TRUE(r.run(0, 350, tstate_clock, false));
  ASSERT_TRUE(r.run(1, 17500, tstate_clock, false));
  ASSERT_TRUE(r.run(1, 10500, tstate_clock, false));
  ASSERT_TRUE(r.run(0, 7000, tstate_clock, false));
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(kept.runs, (std::vector<plain>{{1, 18}, {0, 2}}));
}

TEST(Retimer, TakesTheFirstSampledRateOrTheDefault) {
  run_keeper kept;
  retimer sampled(0, false, &kept);
  ASSERT_TRUE(sampled.run(1, 10, 22050, true));
  EXPECT_EQ(sampled.rate(), 22050u);
  retimer pulses(0, false, &kept);
  ASSERT_TRUE(pulses.run(1, 10, tstate_clock, false));
  EXPECT_EQ(pulses.rate(), default_rate);
  // Joined inputs of two rates without --rate: refused, and said why.
  retimer strict(0, true, &kept);
  ASSERT_TRUE(strict.run(1, 10, 22050, true));
  EXPECT_FALSE(strict.run(0, 10, 44100, true));
  EXPECT_EQ(strict.why(), "a rate of 44100 Hz, not 22050 Hz as before (--rate resamples)");
}

TEST(Retimer, ChangesOfClockCostNoSample) {
  // 0x15 samples at 50000 Hz, a pulse of 70 T-states (one such sample),
  // then more samples: at 50000 Hz every length stays whole.
  run_keeper kept;
  retimer r(50000, false, &kept);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(r.run(1, 3, 50000, true));
    ASSERT_TRUE(r.run(0, 70, tstate_clock, false));
    ASSERT_TRUE(r.run(1, 1, 50000, true));
    ASSERT_TRUE(r.run(0, 2, 50000, true));
  }
  ASSERT_TRUE(r.finish());
  ASSERT_EQ(kept.runs.size(), 400u);
  for (std::size_t i = 0; i < kept.runs.size(); i += 4) {
    EXPECT_EQ(kept.runs[i].samples, 3u);
    EXPECT_EQ(kept.runs[i + 1].samples, 1u);
    EXPECT_EQ(kept.runs[i + 2].samples, 1u);
    EXPECT_EQ(kept.runs[i + 3].samples, 2u);
  }
}

TEST(Retimer, PulsesAtOnceComeOutAsOneByOne) {
  // Batches of a recording's pulses at the output's rate or another, some
  // starting at the level the last ended on (as after a pulse of no
  // length), the rate not yet known or given, T-states between: the same
  // runs as the pulses handed over one at a time.
  std::mt19937 random(7);
  for (const std::uint32_t rate : {0u, 44100u, 48000u}) {
    run_keeper one;
    run_keeper all;
    retimer by_one(rate, false, &one);
    retimer at_once(rate, false, &all);
    unsigned level = 1;
    for (int b = 0; b < 40; ++b) {
      const std::uint32_t clock = b == 29 ? 22050 : 44100;
      std::vector<std::uint32_t> ticks(random() % 300 + 1);
      for (auto& t : ticks) {
        t = static_cast<std::uint32_t>(random() % 50 == 0 ? 70000 : random() % 6 + 1);
      }
      if (b % 7 == 3) level ^= 1u;
      if (b % 10 == 4) {
        ASSERT_TRUE(by_one.run(level, 700, tstate_clock, false));
        ASSERT_TRUE(at_once.run(level, 700, tstate_clock, false));
        level ^= 1u;
      }
      const unsigned first = level;
      for (const std::uint32_t t : ticks) {
        ASSERT_TRUE(by_one.run(level, t, clock, true));
        level ^= 1u;
      }
      ASSERT_TRUE(at_once.pulses(first, ticks, clock));
    }
    ASSERT_TRUE(by_one.finish());
    ASSERT_TRUE(at_once.finish());
    EXPECT_EQ(all.runs, one.runs) << rate;
    EXPECT_GT(one.runs.size(), 4000u);
  }
}

}  // namespace
}  // namespace tapefile
