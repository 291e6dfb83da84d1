// Lengths of play as the programs print them: "m:ss.mmm", minutes
// unbounded (no hours).
#ifndef CLI_LENGTH_H_
#define CLI_LENGTH_H_

#include <cstdint>
#include <string>

namespace cli {

// How long `units` pieces of `unit_bits` samples each play at `frequency`
// Hz, as "m:ss.mmm" rounded half up to the nearest millisecond (minutes
// unbounded); "unknown" when the frequency is 0 or negative. Exact for every
// count; `unit_bits` is 1 (a count of bits) or 8 (a count of bytes).
std::string format_length(std::uint64_t units, std::uint32_t unit_bits, std::int32_t frequency);

}  // namespace cli

#endif  // CLI_LENGTH_H_
