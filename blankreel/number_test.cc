/*
 * Feeds text through a temporary file to read_whole_number and checks which tokens it turns into a
 * value: decimal numbers from 0 to INT32_MAX with an optional sign, whitespace around them, one
 * token per call, and a 64 KiB read budget for each number. read_all writes the input, rewinds,
 * and then calls the reader repeatedly on the same stream, so later calls see what earlier ones
 * left.
 */
#include "blankreel/number.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace blankreel {
namespace {

// Makes `count` attempts in a row to read a number from `input`.
std::vector<std::optional<std::int32_t>> read_all(const std::string& input, int count) {
  std::FILE* in = tapetest::temp_file();
  EXPECT_NE(in, nullptr);
  EXPECT_EQ(std::fwrite(input.data(), 1, input.size(), in), input.size());
  // Back to the start: the writes left the position at the end, where every read would find
  // nothing.
  std::rewind(in);
  std::vector<std::optional<std::int32_t>> numbers;
  // Every call shares the stream, so each one reads on from where the one before stopped.
  for (int i = 0; i < count; ++i) numbers.push_back(read_whole_number(in));
  std::fclose(in);
  return numbers;
}

TEST(ReadWholeNumber, AcceptsSignedDecimalTokensFromZeroToInt32Max) {
  const struct {
    const char* input;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"8", 8},
      {"44100\n", 44100},
      {"+8", 8},
      {"-0", 0},
      {"010", 10},  // leading zeros stay decimal
      {"000000000000000000000000000042", 42},
      {"2147483647", 2147483647},
      {" \t\r\n\v\f 7 ", 7},
  };
  for (const auto& c : cases) {
    const auto numbers = read_all(c.input, 1);
    ASSERT_TRUE(numbers[0].has_value()) << c.input;
    EXPECT_EQ(*numbers[0], c.value) << c.input;
  }
}

TEST(ReadWholeNumber, RefusesAnythingElse) {
  for (const char* input :
       {"", "   \n", "-1", "-2147483648", "2147483648", "99999999999999999999", "+", "-", "+-1",
        "8x", "x8", "0x10", "1e3", "8.0", "8,5", "\xef\xbc\x98"}) {
    EXPECT_FALSE(read_all(input, 1)[0].has_value()) << input;
  }
}

TEST(ReadWholeNumber, TakesOneTokenAtATime) {
  const auto both_on_one_line = read_all("8 60\n", 3);
  EXPECT_EQ(both_on_one_line[0], 8);
  EXPECT_EQ(both_on_one_line[1], 60);
  // A third read after the last token finds only the line end and gives nothing.
  EXPECT_FALSE(both_on_one_line[2].has_value());

  const auto on_separate_lines = read_all("\n\n 8\n\n\t60", 2);
  EXPECT_EQ(on_separate_lines[0], 8);
  EXPECT_EQ(on_separate_lines[1], 60);
}

TEST(ReadWholeNumber, GivesUpAfter64KiBWithoutTheNumbersEnd) {
  const struct {
    const char* what;
    std::string input;
    std::optional<std::int32_t> value;
  } cases[] = {
      // 65532 spaces, "123" and its end: 65536 bytes read.
      {"end as byte 65536", std::string(65532, ' ') + "123\n", 123},
      {"end as byte 65537", std::string(65533, ' ') + "123\n", std::nullopt},
      {"line ends only", std::string(70000, '\n') + "8\n", std::nullopt},
      {"zeros past the budget", std::string(65535, '0') + "8\n", std::nullopt},
      {"zeros that end in time", std::string(65534, '0') + "8\n", 8},
  };
  // Leading zeros count against the budget too: 65534 zeros and '8' make 65535 bytes, so the '\n'
  // that ends the number is byte 65536 and it passes; one zero more pushes the end to byte 65537
  // and it fails.
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(c.input, 1)[0], c.value) << c.what;
  }
  // The budget is for one number: the next one gets its own.
  const auto two = read_all(std::string(60000, ' ') + "8" + std::string(60000, ' ') + "9 ", 2);
  EXPECT_EQ(two[0], 8);
  EXPECT_EQ(two[1], 9);
}

}  // namespace
}  // namespace blankreel
