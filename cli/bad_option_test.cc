#include "cli/bad_option.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

const ::option kLongs[] = {
    {"bits", required_argument, nullptr, 1},
    {"bit-order", required_argument, nullptr, 2},
    {"quiet", no_argument, nullptr, 'q'},
    {nullptr, 0, nullptr, 0},
};

TEST(BadOption, SaysWhatWasWrongWithTheOption) {
  const struct {
    const char* arg;
    int short_option;
    const char* bad;      // after '?'
    const char* missing;  // after ':'
  } cases[] = {
      {"--bogus", 0, "unknown option '--bogus'", "option '--bogus' needs a value"},
      {"--b", 0, "option '--b' is ambiguous (--bits, --bit-order)", "option '--b' needs a value"},
      // Some getopt_long report a value for an option that takes none as
      // a missing value: the message is the same either way.
      {"--quiet=1", 0, "option '--quiet' takes no value", "option '--quiet' takes no value"},
      {"--qu=1", 0, "option '--quiet' takes no value", "option '--quiet' takes no value"},
      {"-x", 'x', "unknown option '-x'", "option '-x' needs a value"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bad_option(kLongs, c.arg, c.short_option), c.bad) << c.arg;
    EXPECT_EQ(missing_value(kLongs, c.arg, c.short_option), c.missing) << c.arg;
  }
}

}  // namespace
}  // namespace cli
