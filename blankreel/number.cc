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
  int c = std::getc(in);
  while (is_space(c)) c = std::getc(in);
  if (c == EOF) return std::nullopt;

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    c = std::getc(in);
  }

  // Stop at the first fault, so that endless input (a device, a stuck
  // pipe) cannot keep the program reading.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  bool digits = false;
  for (; c != EOF && !is_space(c); c = std::getc(in)) {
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
