/*
 * Parses command-line times into whole microseconds, and turns microseconds into a sample index;
 * the fraction after the dot is read and cut off first, then the colon-separated parts are folded
 * in base 60.
 */
#include "cli/time_text.h"

#include "cli/wide.h"

namespace cli {

namespace {

using wide = wide_unsigned;

// Microseconds in a second; most seconds a time may have.
constexpr std::int64_t micro = 1000000;
constexpr std::int64_t most_seconds = 1000000000000;

// Digits only, as a whole number below 10^13.
std::optional<std::int64_t> digits(std::string_view text) {
  if (text.empty() || text.size() > 13) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::optional<std::int64_t> parse_time(std::string_view text) {
  std::int64_t fraction = 0;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view f = text.substr(dot + 1);
    if (f.empty() || f.size() > 6) return std::nullopt;
    const auto v = digits(f);
    if (!v) return std::nullopt;
    fraction = *v;
    // Pads the fraction out to six digits: "5" becomes 500000 microseconds.
    for (std::size_t i = f.size(); i < 6; ++i) fraction *= 10;
    text = text.substr(0, dot);
  }
  std::int64_t seconds = 0;
  for (int part = 0;; ++part) {
    if (part == 3) return std::nullopt;
    const std::size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    const auto v = digits(piece);
    if (!v) return std::nullopt;
    // Only the first part may have any number of digits; each later part needs exactly two and
    // must stay below 60, so "1:5" and "1:60" fail.
    if (part > 0 && (*v >= 60 || piece.size() != 2)) return std::nullopt;
    seconds = seconds * 60 + *v;
    // Checked after each fold, so seconds stays at most 6·10^13 here and the result at most about
    // 10^18 microseconds, within int64.
    if (seconds > most_seconds) return std::nullopt;
    if (colon == std::string_view::npos) break;
    text = text.substr(colon + 1);
  }
  return seconds * micro + fraction;
}

std::uint64_t sample_at(std::int64_t us, std::uint64_t rate) {
  const wide p = static_cast<wide>(us < 0 ? 0 : us) * rate;
  // Ceiling division done in 128 bits; a negative time counts as 0.
  return static_cast<std::uint64_t>((p + micro - 1) / micro);
}

}  // namespace cli
