#include "cli/length.h"

#include <cinttypes>
#include <cstdio>
#include <numeric>

namespace cli {

namespace {

constexpr std::uint64_t kMinuteMs = 60000;

}  // namespace

std::string format_length(std::uint64_t units, std::uint32_t unit_bits, std::int32_t frequency) {
  if (frequency <= 0) return "unknown";
  const auto f = static_cast<std::uint64_t>(frequency);
  // Milliseconds times hertz in one unit.
  const std::uint64_t unit_ms = 1000 * std::uint64_t{unit_bits};
  // units = q*f + r: q*unit_ms whole milliseconds, then r*unit_ms/f more
  // (at most unit_ms), rounded half up. r*unit_ms stays below 2^47.
  const std::uint64_t q = units / f;
  const std::uint64_t r = units % f;
  const std::uint64_t part_ms = (r * unit_ms + f / 2) / f;
  // q*unit_ms may not fit in 64 bits, so q is counted in groups that play
  // whole minutes (60 bits or 15 bytes), and only the rest in milliseconds.
  const std::uint64_t group = kMinuteMs / std::gcd(kMinuteMs, unit_ms);
  const std::uint64_t group_minutes = group * unit_ms / kMinuteMs;
  const std::uint64_t rest_ms = q % group * unit_ms + part_ms;
  const std::uint64_t minutes = q / group * group_minutes + rest_ms / kMinuteMs;
  const std::uint64_t ms = rest_ms % kMinuteMs;
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02u.%03u", minutes,
                static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
  return text;
}

}  // namespace cli
