// The edge timing's exact integer time: tape samples for a count of sound
// samples, and the tape sample a crossing between two sound samples lands on.
#include "decode/edge_timing.h"

#include <gtest/gtest.h>

namespace decode {
namespace {

TEST(TapeSamplesFor, IsTheCeilingOfFramesTimesTheRateRatio) {
  EXPECT_EQ(tape_samples_for(0, 44100, 44100), 0u);
  EXPECT_EQ(tape_samples_for(1000, 44100, 44100), 1000u);
  EXPECT_EQ(tape_samples_for(48000, 48000, 44100), 44100u);
  EXPECT_EQ(tape_samples_for(1, 48000, 44100), 1u);
  EXPECT_EQ(tape_samples_for(160, 48000, 44100), 147u);
  EXPECT_EQ(tape_samples_for(161, 48000, 44100), 148u);
  // Ten hours at 384 kHz to a 2147483647 Hz tape: past 64 bits on the way.
  EXPECT_EQ(tape_samples_for(13824000000u, 384000, 2147483647), 77309411292000u);
}

TEST(CrossingSample, IsExactAfterTenHours) {
  // 48000 Hz sound, 44100 Hz tape (p 147, q 160): the crossing half way
  // between sound samples n and n + 1 lands on tape sample
  // ceil((n + 1/2) * 147 / 160), here for n from 10 hours on.
  const std::uint64_t start = 48000ull * 36000;
  for (std::uint64_t n = start; n < start + 2000; ++n) {
    const std::uint64_t want = ((2 * n + 1) * 147 + 319) / 320;
    ASSERT_EQ(crossing_sample(n, 1, 2, 147, 160), want) << n;
  }
  // An instant on a tape sample exactly stays on it; a hair later goes on.
  EXPECT_EQ(crossing_sample(160, 0, 7, 147, 160), 147u);
  EXPECT_EQ(crossing_sample(160, 1, 1u << 25, 147, 160), 148u);
  // The largest counts: ten hours at 384 kHz to a 2147483647 Hz tape, whose
  // products pass 64 bits.
  EXPECT_EQ(crossing_sample(13824000000u, 0, 1, 2147483647, 384000), 77309411292000u);
  EXPECT_EQ(crossing_sample(13823999999u, (1u << 25) - 1, 1u << 25, 2147483647, 384000),
            77309411292000u);
}

}  // namespace
}  // namespace decode
