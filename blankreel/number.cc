#include "blankreel/number.h"

#include <limits>

namespace blankreel {

namespace {

// White space as the C locale knows it.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int32_t> read_whole_number(std::FILE* in) {
  // Endless input (white space from `yes ''`, a device, a stuck pipe)
  // can't keep the program reading: past the budget the number is missing.
  constexpr int kGiveUp = EOF - 1;
  std::size_t budget = max_number_bytes;
  auto next = [&budget, in] {
    if (budget == 0) return kGiveUp;
    --budget;
    return std::getc(in);
  };

  int c = next();
  while (is_space(c)) c = next();
  if (c == EOF || c == kGiveUp) return std::nullopt;

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    c = next();
  }

  // Stop at the first fault.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  bool digits = false;
  for (; c != EOF && !is_space(c); c = next()) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kMax) return std::nullopt;
    digits = true;
  }
  if (!digits) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace blankreel
