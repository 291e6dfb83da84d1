#include "reelview/time_text.h"

#include <vector>

#include "cli/wide.h"
#include "reelview/svg.h"

namespace reelview {

namespace {

using wide = cli::wide_unsigned;

// Most seconds a time may have.
constexpr std::int64_t kMostSeconds = 1000000000000;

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
  // The fraction of the last part.
  std::int64_t micro = 0;
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    const auto f = digits(fraction);
    if (!f) return std::nullopt;
    micro = *f;
    for (std::size_t i = fraction.size(); i < 6; ++i) micro *= 10;
    text = text.substr(0, dot);
  }
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text = text.substr(colon + 1);
  }
  if (parts.size() > 3) return std::nullopt;
  std::int64_t seconds = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto v = digits(parts[i]);
    if (!v) return std::nullopt;
    if (i > 0 && (*v >= 60 || parts[i].size() != 2)) return std::nullopt;
    seconds = seconds * 60 + *v;
    if (seconds > kMostSeconds) return std::nullopt;
  }
  return seconds * kMicro + micro;
}

std::string format_time(std::int64_t us, int decimals) {
  if (us < 0) us = 0;
  const std::int64_t seconds = us / kMicro;
  std::string text = std::to_string(seconds / 60) + ":";
  const std::int64_t s = seconds % 60;
  if (s < 10) text += '0';
  text += std::to_string(s);
  if (decimals > 0) {
    std::int64_t scale = kMicro;
    for (int i = 0; i < decimals && i < 6; ++i) scale /= 10;
    const std::string f = fixed(us % kMicro / scale, decimals);
    text += f.substr(f.find('.'));
  }
  return text;
}

std::uint64_t sample_at(std::int64_t us, std::int64_t rate, bool up) {
  const auto p = static_cast<wide>(us < 0 ? 0 : us) * static_cast<std::uint64_t>(rate);
  return static_cast<std::uint64_t>(up ? (p + kMicro - 1) / kMicro : p / kMicro);
}

}  // namespace reelview
