#include "reelplay/reelplay.h"
#include "reelplay/options.h"

#include <cstdint>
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

TEST(ReelplayNames, DefaultSoundRateIsTheTapesWhenItFits) {
  EXPECT_EQ(default_sound_rate(44100), 44100u);
  EXPECT_EQ(default_sound_rate(8000), 8000u);
  EXPECT_EQ(default_sound_rate(7999), 44100u);
  EXPECT_EQ(default_sound_rate(384000), 384000u);
  EXPECT_EQ(default_sound_rate(384001), 44100u);
  EXPECT_EQ(default_sound_rate(1), 44100u);
}

}  // namespace
}  // namespace reelplay
