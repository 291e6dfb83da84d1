#include "cli/length.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cli/wide.h"

namespace cli {
namespace {

TEST(FormatLength, RoundsHalfUpToTheMillisecond) {
  const struct {
    std::uint64_t units;
    std::uint32_t unit_bits;
    std::int32_t frequency;
    const char* text;
  } cases[] = {
      {0, 1, 44100, "0:00.000"},
      {0, 8, 1, "0:00.000"},
      {1, 1, 2000, "0:00.001"},   // 0.5 ms exactly: up
      {1, 1, 2001, "0:00.000"},   // just under 0.5 ms: down
      {3, 1, 2000, "0:00.002"},   // 1.5 ms: up
      {1, 8, 16000, "0:00.001"},  // one byte, 0.5 ms
      {1, 8, 16001, "0:00.000"},
      {80, 1, 44100, "0:00.002"},     // 1.814 ms
      {119999, 1, 2000, "1:00.000"},  // 59.9995 s carries into the minute
      {119997, 1, 2000, "0:59.999"},  // 59.9985 s
      {60, 8, 8, "1:00.000"},
      {7500, 8, 8, "125:00.000"},  // minutes go past 59: no hours
      {330750, 8, 44100, "1:00.000"},
      {0xffffffffu, 1, 1, "71582788:15.000"},
      {0xffffffffu, 1, INT32_MAX, "0:02.000"},
      {5368709160u, 8, 44100, "16231:55.494"},  // a 5 GiB stream
      // Bit counts past 64 bits: eight times the largest byte count.
      {UINT64_MAX, 8, 1, "2459565876494606882:00.000"},
      {UINT64_MAX, 8, 44100, "55772468854752:59.431"},
      {UINT64_MAX, 8, INT32_MAX, "1145324612:48.000"},
      {UINT64_MAX, 1, 1, "307445734561825860:15.000"},
      // Sound frames at a sound rate.
      {8501778, 1, 44100, "3:12.784"},
      {44100ull * 3600 * 10, 1, 44100, "600:00.000"},
      {UINT64_MAX, 1, 384000, "800639933754:45.291"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_length(c.units, c.unit_bits, c.frequency), c.text)
        << c.units << " x " << c.unit_bits << " bits at " << c.frequency << " Hz";
  }
}

TEST(FormatLength, UnknownWithoutAPositiveFrequency) {
  for (const std::int32_t frequency : {0, -1, -44100, INT32_MIN}) {
    EXPECT_EQ(format_length(1000, 8, frequency), "unknown") << frequency;
    EXPECT_EQ(format_length(0, 1, frequency), "unknown") << frequency;
  }
}

#ifdef __SIZEOF_INT128__
using wide = cli::wide_unsigned;

TEST(FormatLength, MatchesWideArithmetic) {
  // The same rounding done in 128 bits, over counts and rates of every size.
  std::uint64_t x = 0x9e3779b97f4a7c15u;  // any start but 0: 2^64 over the golden ratio
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::uint64_t units = x >> (i % 64);
    const std::uint32_t unit_bits = i % 2 == 0 ? 1 : 8;
    const auto frequency = static_cast<std::int32_t>((x >> 33) >> (i % 31)) | 1;
    const wide ms = (wide{units} * unit_bits * 2000 + static_cast<unsigned>(frequency)) /
                    (2 * static_cast<wide>(frequency));
    const auto minutes = static_cast<std::uint64_t>(ms / 60000);
    const auto rest = static_cast<unsigned>(ms % 60000);
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02u.%03u", static_cast<unsigned long long>(minutes),
                  rest / 1000, rest % 1000);
    ASSERT_EQ(format_length(units, unit_bits, frequency), text)
        << units << " x " << unit_bits << " bits at " << frequency << " Hz";
  }
}
#endif

}  // namespace
}  // namespace cli
