/*
 * Turns microsecond times into m:ss text and into sample indices.
 */
#include "reelview/time_text.h"

#include "cli/wide.h"
#include "reelview/svg.h"

namespace reelview {

namespace {

using wide = cli::wide_unsigned;

}  // namespace

std::string format_time(std::int64_t us, int decimals) {
  if (us < 0) us = 0;
  const std::int64_t seconds = us / kMicro;
  std::string text = std::to_string(seconds / 60) + ":";
  const std::int64_t s = seconds % 60;
  if (s < 10) text += '0';
  text += std::to_string(s);
  if (decimals > 0) {
    std::int64_t scale = kMicro;
    // The fraction is cut to `decimals` digits: 83500000 with one decimal gives scale 100000,
    // fraction ".5" and "1:23.5".
    for (int i = 0; i < decimals && i < 6; ++i) scale /= 10;
    const std::string f = fixed(us % kMicro / scale, decimals);
    text += f.substr(f.find('.'));
  }
  return text;
}

std::uint64_t sample_at(std::int64_t us, std::int64_t rate, bool up) {
  // The product is widened so large times at high rates do not overflow; 1 microsecond at 44100 Hz
  // is sample 1 rounded up, 0 rounded down.
  const auto p = static_cast<wide>(us < 0 ? 0 : us) * static_cast<std::uint64_t>(rate);
  return static_cast<std::uint64_t>(up ? (p + kMicro - 1) / kMicro : p / kMicro);
}

}  // namespace reelview
