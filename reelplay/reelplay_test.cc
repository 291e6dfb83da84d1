/*
 * Checks three helpers of the player against tables of cases: the default output name for a tape,
 * the sound rate chosen when none is given, and when room_problem refuses a sound for want of disk
 * space. Each row streams its input into the failure message, so a failing row names itself.
 */
#include "reelplay/reelplay.h"
#include "reelplay/options.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace reelplay {
namespace {

// Only a final ".tap", in any case, is replaced; other names, and names with ".tap" on a
// directory, get ".wav" added.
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

// Both bounds, 8000 and 384000, are kept; one step outside either falls back to 44100.
TEST(ReelplayNames, DefaultSoundRateIsTheTapesWhenItFits) {
  EXPECT_EQ(default_sound_rate(44100), 44100u);
  EXPECT_EQ(default_sound_rate(8000), 8000u);
  EXPECT_EQ(default_sound_rate(7999), 44100u);
  EXPECT_EQ(default_sound_rate(384000), 384000u);
  EXPECT_EQ(default_sound_rate(384001), 44100u);
  EXPECT_EQ(default_sound_rate(1), 44100u);
}

// A refusal needs all three: a size past 4 GiB, a known free space, and a size above it; the cases
// below each lack or meet one.
TEST(ReelplayRoom, RefusesOnlyASoundPast4GiBThatTheDiskHasNoRoomFor) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  const struct {
    std::uint64_t bytes;
    std::optional<std::uint64_t> free;
    const char* problem;
  } cases[] = {
      {75376676454, 13207024435, "the sound would take 70.2 GiB but the disk has 12.3 GiB free"},
      // Sizes that round alike are told to the byte.
      {4 * GiB + 1, 4 * GiB,
       "the sound would take 4.0 GiB (4294967297 bytes) but the disk has 4.0 GiB (4294967296 "
       "bytes) free"},
      {4 * GiB + 1, 0, "the sound would take 4.0 GiB but the disk has 0 bytes free"},
      {4 * GiB + 1, 4 * GiB + 1, ""},  // just fits
      {4 * GiB, 1000, ""},             // not past 4 GiB: tried, as any file
      {1000, 10, ""},
      {UINT64_MAX, std::nullopt, ""},  // the disk's room not known
      {UINT64_MAX, UINT64_MAX - 1,
       "the sound would take 16.0 EiB (18446744073709551615 bytes) but the disk has 16.0 EiB "
       "(18446744073709551614 bytes) free"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(room_problem(c.bytes, c.free), c.problem) << c.bytes;
  }
}

}  // namespace
}  // namespace reelplay
