// The SVG writer, the number and time formats and the lengths' bins.
#include <gtest/gtest.h>

#include "reelview/pulses.h"
#include "reelview/svg.h"
#include "reelview/time_text.h"

namespace reelview {
namespace {

TEST(Fixed, WritesDecimalsByIntegerArithmetic) {
  const struct {
    std::int64_t value;
    int decimals;
    const char* text;
  } cases[] = {
      {0, 0, "0"},
      {-1234, 2, "-12.34"},
      {5, 3, "0.005"},
      {-5, 1, "-0.5"},
      {100, 2, "1.00"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {INT64_MAX, 18, "9.223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value;
}

TEST(Escape, MakesAnyNameValidText) {
  EXPECT_EQ(escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  EXPECT_EQ(escape(std::string("x\x01y\x1bz\t\n", 7)), "x?y?z\t\n");
  EXPECT_EQ(escape("\xc2\xb5s"), "\xc2\xb5s");
}

TEST(Escape, ShowsBytesThatAreNoXmlCharacterAsTheReplacementCharacter) {
  // A file name is bytes: what is no UTF-8, or no character XML allows, is
  // U+FFFD (EF BF BD), one for each broken sequence; the rest stays.
  const std::string r = "\xef\xbf\xbd";
  const struct {
    std::string in, out;
  } cases[] = {
      {"caf\xe9.tap", "caf" + r + ".tap"},  // Latin-1
      {"\xef\xbf\xbe\xef\xbf\xbf", r + r},  // U+FFFE, U+FFFF
      {"\xef\xbf\xbd", r},                  // U+FFFD itself
      {"\xed\xa0\x80", r + r + r},          // a surrogate
      {"\xc0\xaf", r + r},                  // an overlong /
      {"\xe2\x82", r},                      // cut short at the end
      {"\xe2\x82x", r + "x"},               // cut short
      {"\x80", r},                          // a lone continuation
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xf0\x9f\x8e\x9e \xe2\x82\xac \xf4\x8f\xbf\xbf",
       "\xf0\x9f\x8e\x9e \xe2\x82\xac \xf4\x8f\xbf\xbf"},
      {"\xef\xbf\xbc", "\xef\xbf\xbc"},  // U+FFFC is fine
  };
  for (const auto& c : cases) EXPECT_EQ(escape(c.in), c.out) << c.in;
}

TEST(SvgWriter, ClosesInReverseOrderAndEscapesValues) {
  svg_writer w;
  w.open("svg", {{"width", "10"}});
  w.empty("rect", {{"fill", "#fff"}});
  w.text("text", {{"x", "1"}}, "a & b");
  w.close();
  EXPECT_EQ(w.str(),
            "<svg width=\"10\">\n<rect fill=\"#fff\"/>\n<text x=\"1\">a &amp; b</text>\n</svg>\n");
}

TEST(ParseTime, TakesSecondsMinutesAndHours) {
  const struct {
    const char* text;
    std::int64_t us;  // -1: refused
  } cases[] = {
      {"83.5", 83500000},
      {"1:23.5", 83500000},
      {"0", 0},
      {"1:01:23.25", 3683250000},
      {"0.000001", 1},
      {"90", 90000000},
      {"1:60", -1},
      {"1:5", -1},
      {"", -1},
      {"1.", -1},
      {".5", -1},
      {"1.1234567", -1},
      {"-1", -1},
      {"1:2:3:4", -1},
      {"a", -1},
      {"1e3", -1},
      {"99999999999999", -1},
  };
  for (const auto& c : cases) {
    const auto t = parse_time(c.text);
    if (c.us < 0) {
      EXPECT_FALSE(t.has_value()) << c.text;
    } else {
      EXPECT_EQ(t, c.us) << c.text;
    }
  }
}

TEST(FormatTime, WritesMinutesSecondsAndTheDecimalsAsked) {
  EXPECT_EQ(format_time(0, 0), "0:00");
  EXPECT_EQ(format_time(83500000, 1), "1:23.5");
  EXPECT_EQ(format_time(125000, 3), "0:00.125");
  EXPECT_EQ(format_time(36000000000, 0), "600:00");
  EXPECT_EQ(format_time(9000000, 2), "0:09.00");
  EXPECT_EQ(format_time(69990000, 2), "1:09.99");
}

TEST(LengthBin, IsEightTimesTheBinaryLogarithmRoundedDown) {
  // Bin boundaries from 2^(b/8), computed by hand: 2^(26/8) = 9.51,
  // 2^(27/8) = 10.37, 2^(34/8) = 19.03, 2^(35/8) = 20.75.
  const struct {
    std::uint64_t length;
    int bin;
  } cases[] = {{1, 0},
               {2, 8},
               {3, 12},
               {9, 25},
               {10, 26},
               {11, 27},
               {19, 33},
               {20, 34},
               {21, 35},
               {4096, 96},
               {4097, 96},
               // Where bins begin above 4096: the smallest L with
               // L^8 >= 2^b, found with exact integers.
               {4466, 96},
               {4467, 97},
               {5792, 99},
               {5793, 100},
               {120193, 134},
               {120194, 135},
               {202140, 140},
               {202141, 141},
               {440871, 149},
               {440872, 150},
               {1143480, 160},
               {1143481, 161},
               {1 << 20, 160},
               {(1 << 20) - 1, 159},
               {std::uint64_t{1} << 39, 312},
               {~std::uint64_t{0}, 319}};
  for (const auto& c : cases) EXPECT_EQ(length_bin(c.length), c.bin) << c.length;
}

TEST(Log2Fixed, IsExactForPowersAndCloseForTheRest) {
  EXPECT_EQ(log2_fixed(1), 0);
  EXPECT_EQ(log2_fixed(1024), 10 * 65536);
  // log2(10) = 3.321928..., times 65536 = 217705.8
  EXPECT_EQ(log2_fixed(10), 217705);
  // log2(3) = 1.5849625, times 65536 = 103872.9
  EXPECT_EQ(log2_fixed(3), 103872);
}

}  // namespace
}  // namespace reelview
