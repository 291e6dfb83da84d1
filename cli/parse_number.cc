/*
 * Parses command-line numbers with std::from_chars, which takes no leading '+' and ignores the
 * locale, and insists that it consume all the text before the range check.
 */
#include "cli/parse_number.h"

#include <charconv>

namespace cli {

std::optional<std::int64_t> parse_whole(std::string_view text, std::int64_t low,
                                        std::int64_t high) {
  // Only one '+' is dropped, so "++1" still fails in from_chars.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (v < low || v > high) return std::nullopt;
  return v;
}

std::optional<double> parse_decimal(std::string_view text, double low, double high) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written negated so that a "nan" read by from_chars fails too; "-inf" falls below any finite
  // low.
  if (!(v >= low && v <= high)) return std::nullopt;
  return v;
}

}  // namespace cli
