/*
 * Checks the default tape and header names and the 22-byte cut of names. Then runs
 * parse_command_line on one full command line, on defaults, on refused lines, and on --help and
 * --version.
 */
#include "reelrecord/options.h"

#include <vector>

#include <gtest/gtest.h>

namespace reelrecord {
namespace {

// Parses `args` (after the program name).
request parse(std::vector<std::string> args, options* o, std::string* error) {
  // getopt_long reads argv[0] as the program name and stops at the null entry, so both are added
  // around the arguments. args is a copy, so its strings can lend their buffers as char*.
  args.insert(args.begin(), "reelrecord");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(args.size()), argv.data(), o, error);
}

TEST(DefaultNames, ReplaceTheExtensionOfTheLastPart) {
  const struct {
    const char* audio;
    const char* tape;
    const char* name;
  } cases[] = {
      {"side-a.flac", "side-a.tap", "side-a"},
      {"side-a", "side-a.tap", "side-a"},
      {"dir.v2/side", "dir.v2/side.tap", "side"},
      {"dir/.hidden", "dir/.hidden.tap", ".hidden"},
      {"a.b.wav", "a.b.tap", "a.b"},
      {"x.tap", "x.tap", "x"},
      {"a-name-of-more-than-22-bytes.wav", "a-name-of-more-than-22-bytes.tap",
       "a-name-of-more-than-22"},
  };
  // Each case checks both names: the tape name keeps the folder, the header name drops it, and a
  // leading dot as in ".hidden" counts as no extension.
  for (const auto& c : cases) {
    EXPECT_EQ(default_tape_name(c.audio), c.tape) << c.audio;
    EXPECT_EQ(default_header_name(c.audio), c.name) << c.audio;
  }
  // A cut never splits a UTF-8 character: "é" is two bytes at 21 and 22.
  EXPECT_EQ(cut_name("abcdefghijklmnopqrstu\xc3\xa9z"), "abcdefghijklmnopqrstu");
  // Here "é" sits at bytes 20 and 21 and byte 22 is "z", so the cut at 22 keeps the character
  // whole.
  EXPECT_EQ(cut_name("abcdefghijklmnopqrst\xc3\xa9z"), "abcdefghijklmnopqrst\xc3\xa9");
}

TEST(ParseCommandLine, TakesEveryOption) {
  options o;
  std::string error;
  ASSERT_EQ(parse({"-r",     "22050",         "-c",  "right",      "-i",   "--hysteresis",
                   "35.5",   "--noise-floor", "-52", "--highpass", "0",    "--lowpass",
                   "6000",   "--layout",      "new", "--name",     "GAME", "--format",
                   "255",    "--bit-order",   "lsb", "--stats",    "-q",   "in.wav",
                   "out.tap"},
                  &o, &error),
            request::record)
      << error;
  EXPECT_EQ(*o.rate, 22050);
  EXPECT_EQ(o.path.mode, decode::channel_mode::one);
  // -c right gives channel 1 with mode one, and -c 3 below gives channel 2, so channel numbers on
  // the command line count from 1.
  EXPECT_EQ(o.path.channel, 1);
  EXPECT_TRUE(o.path.invert);
  EXPECT_EQ(o.path.hysteresis_percent, 35.5);
  EXPECT_EQ(o.path.noise_floor_db, -52);
  EXPECT_EQ(o.path.highpass_hz, 0);
  EXPECT_EQ(o.path.lowpass_hz, 6000);
  EXPECT_TRUE(o.new_layout);
  EXPECT_EQ(*o.name, "GAME");
  EXPECT_EQ(o.format, 255);
  EXPECT_EQ(o.order, tapeimage::bit_order::lsb_first);
  EXPECT_TRUE(o.stats);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.audio, "in.wav");
  EXPECT_EQ(o.tape, "out.tap");

  // A fresh options shows the defaults for everything not given: no rate, hysteresis 50, no noise
  // floor, high-pass 20 Hz and msb first.
  options d;
  ASSERT_EQ(parse({"-c", "3", "side.wav"}, &d, &error), request::record);
  EXPECT_EQ(d.path.channel, 2);
  EXPECT_EQ(d.tape, "side.tap");
  EXPECT_FALSE(d.rate);
  EXPECT_EQ(d.path.hysteresis_percent, 50);
  EXPECT_FALSE(d.path.noise_floor_db);
  EXPECT_EQ(d.path.highpass_hz, 20);
  EXPECT_EQ(d.order, tapeimage::bit_order::msb_first);
}

TEST(ParseCommandLine, RefusesWrongCommandLines) {
  const std::vector<std::string> cases[] = {
      {},
      {"a.wav", "b.tap", "c"},
      {"-"},
      {"-r", "0", "a.wav"},
      {"-r", "2147483648", "a.wav"},
      {"-r", "44100.5", "a.wav"},
      {"-r", "-1", "a.wav"},
      {"-c", "0", "a.wav"},
      {"-c", "centre", "a.wav"},
      {"--hysteresis", "101", "a.wav"},
      {"--hysteresis", "nan", "a.wav"},
      {"--noise-floor", "3", "a.wav"},
      {"--highpass", "-1", "a.wav"},
      {"--lowpass", "", "a.wav"},
      {"--layout", "newer", "a.wav"},
      {"--format", "256", "--layout", "new", "a.wav"},
      {"--name", "X", "a.wav"},
      {"--bit-order", "auto", "a.wav"},
      {"--frobnicate", "a.wav"},
      {"-x", "a.wav"},
      {"a.wav", "-r"},
  };
  for (const auto& args : cases) {
    options o;
    std::string error;
    EXPECT_EQ(parse(args, &o, &error), request::wrong) << ::testing::PrintToString(args);
    // No line may be refused with an empty message.
    EXPECT_FALSE(error.empty());
  }
  options o;
  std::string error;
  // --help wins even with an operand, and --version needs no AUDIO, because both return during the
  // option scan before the operands are checked.
  EXPECT_EQ(parse({"--help", "x"}, &o, &error), request::help);
  EXPECT_EQ(parse({"--version"}, &o, &error), request::version);
}

}  // namespace
}  // namespace reelrecord
