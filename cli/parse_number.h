// Numbers on the command line: decimal digits, an optional sign ('+' or
// '-'), no spaces, no exponent or hexadecimal, the whole text; the same in
// every locale.
#ifndef CLI_PARSE_NUMBER_H_
#define CLI_PARSE_NUMBER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// A whole number from `text` within [low, high] ("44100", "+8", "-1");
// nothing otherwise.
std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low, std::int64_t high);

// A decimal number from `text` within [low, high] ("-6", "4000", "-3.5");
// nothing otherwise.
std::optional<double> parse_decimal(std::string_view text, double low, double high);

}  // namespace cli

#endif  // CLI_PARSE_NUMBER_H_
