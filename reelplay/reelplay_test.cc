#include "reelplay/reelplay.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace reelplay {
namespace {

TEST(ReelplayNames, DefaultOutputReplacesTapExtension) {
  const struct {
    const char* tape;
    const char* output;
  } cases[] = {
      {"game.tap", "game.wav"},
      {"GAME.TAP", "GAME.wav"},
      {"a.Tap", "a.wav"},
      {"game", "game.wav"},
      {"game.tape", "game.tape.wav"},
      {"dir.tap/x", "dir.tap/x.wav"},
      {"d/.tap", "d/.wav"},
      {".tap", ".wav"},
      {"tap", "tap.wav"},
      {"x.tap.tap", "x.tap.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(default_output(c.tape), c.output) << c.tape;
}

TEST(ReelplayNames, RatesDurationsAndNumbers) {
  EXPECT_EQ(default_sound_rate(44100), 44100u);
  EXPECT_EQ(default_sound_rate(8000), 8000u);
  EXPECT_EQ(default_sound_rate(7999), 44100u);
  EXPECT_EQ(default_sound_rate(384000), 384000u);
  EXPECT_EQ(default_sound_rate(384001), 44100u);
  EXPECT_EQ(default_sound_rate(1), 44100u);

  EXPECT_EQ(format_duration(0, 44100), "0:00.000");
  EXPECT_EQ(format_duration(8501778, 44100), "3:12.784");
  EXPECT_EQ(format_duration(1, 2000), "0:00.001");  // half a millisecond: up
  EXPECT_EQ(format_duration(1, 2001), "0:00.000");
  EXPECT_EQ(format_duration(119999, 2000), "1:00.000");  // carries into the minute
  EXPECT_EQ(format_duration(44100ull * 3600 * 10, 44100), "600:00.000");
  EXPECT_EQ(format_duration(UINT64_MAX, 384000), "800639933754:45.291");

  EXPECT_EQ(parse_whole("44100", 1, 100000), 44100);
  EXPECT_EQ(parse_whole("+8", 1, 100), 8);
  EXPECT_EQ(parse_whole("-1", -5, 5), -1);
  for (const char* bad : {"", "+", "4x", " 4", "4 ", "0x10", "100001", "1e3", "--1"}) {
    EXPECT_EQ(parse_whole(bad, 0, 100000), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_decimal("-6", -120, 0), -6.0);
  EXPECT_EQ(parse_decimal("-3.5", -120, 0), -3.5);
  EXPECT_EQ(parse_decimal("0", -120, 0), 0.0);
  for (const char* bad : {"", "1", "-121", "nan", "-inf", "-6dB", "-1e1", ",5", "- 6"}) {
    EXPECT_EQ(parse_decimal(bad, -120, 0), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace reelplay
