/*
 * Tests the three time forms, the inputs they refuse, and how sample_at rounds up.
 */
#include "cli/time_text.h"

#include <gtest/gtest.h>

namespace {

// "1:01:23.250000" is 3600 + 60 + 23 = 3683 seconds plus 250000 microseconds; "-1" fails because a
// sign is not a digit.
TEST(ParseTime, ReadsTheThreeFormsAndRefusesTheRest) {
  const struct {
    const char* text;
    std::optional<std::int64_t> us;
  } cases[] = {
      {"83.5", 83500000},
      {"1:23.5", 83500000},
      {"1:01:23.250000", 3683250000},
      {"0", 0},
      {"0.000001", 1},
      {"1:60", std::nullopt},
      {"1:5", std::nullopt},
      {"", std::nullopt},
      {"1.", std::nullopt},
      {"1.1234567", std::nullopt},
      {"1:00:00:00", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::parse_time(c.text), c.us) << c.text;
}

TEST(SampleAt, RoundsUpToTheFirstSampleAtOrAfter) {
  EXPECT_EQ(cli::sample_at(1000000, 44100), 44100u);
  EXPECT_EQ(cli::sample_at(1, 44100), 1u);
  EXPECT_EQ(cli::sample_at(0, 44100), 0u);
  EXPECT_EQ(cli::sample_at(22675, 44100), 1000u);  // 999.9675 samples
}

}  // namespace
