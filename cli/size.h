// Sizes in bytes as the programs print them: "512 bytes" below 1 KiB, else
// one decimal in the largest binary unit that fits, "12.3 MiB"; and counts
// of things, "1 pulse", "2 pulses".
#ifndef CLI_SIZE_H_
#define CLI_SIZE_H_

#include <cstdint>
#include <string>

namespace cli {

// `bytes` as "N bytes" (1 KiB = 1024 bytes and up: "N.N KiB", "MiB", "GiB",
// "TiB", "PiB", "EiB"), rounded half up to a tenth of the unit.
std::string format_size(std::uint64_t bytes);

// `n` of `noun` in English: "1 pulse", "0 pulses", "2 bytes".
std::string counted(std::uint64_t n, const std::string& noun);

}  // namespace cli

#endif  // CLI_SIZE_H_
