/*
 * Prints byte counts with integer arithmetic only: whole bytes under 1024, else tenths of the
 * largest binary unit up to EiB, rounded half up.
 */
#include "cli/size.h"

#include <cinttypes>
#include <cstdio>

namespace cli {

std::string format_size(std::uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  char text[48];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s", bytes, bytes == 1 ? "byte" : "bytes");
    return text;
  }
  int unit = 0;
  while (unit < 5 && bytes >> (10 * (unit + 1)) >= 1024) ++unit;
  // bytes = whole * 2^shift + rest; rest * 10 stays below 2^64 for every
  // shift up to 60.
  const int shift = 10 * (unit + 1);
  const std::uint64_t whole = bytes >> shift;
  const std::uint64_t rest = bytes & ((std::uint64_t{1} << shift) - 1);
  // Adding half a unit before shifting rounds half up: 12897485 gives whole 12, rest 314573,
  // tenths 123, "12.3 MiB"; 1048575 rounds within KiB to "1024.0 KiB", never into the next unit.
  const std::uint64_t tenths =
      whole * 10 + ((rest * 10 + (std::uint64_t{1} << (shift - 1))) >> shift);
  std::snprintf(text, sizeof text, "%" PRIu64 ".%u %s", tenths / 10,
                static_cast<unsigned>(tenths % 10), kUnits[unit]);
  return text;
}

std::string counted(std::uint64_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace cli
