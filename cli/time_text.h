// Times on the command line, in whole microseconds: SECONDS, M:SS or
// H:MM:SS, each with up to six decimals ("83.5", "1:23.5",
// "1:01:23.250000"); the parts after the first two digits below 60.
#ifndef CLI_TIME_TEXT_H_
#define CLI_TIME_TEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace cli {

// The time `text` gives, in microseconds; nothing if it is not a time or
// passes 10^12 seconds.
std::optional<std::int64_t> parse_time(std::string_view text);

// The first sample at or after `us` microseconds at `rate` Hz.
std::uint64_t sample_at(std::int64_t us, std::uint64_t rate);

}  // namespace cli

#endif  // CLI_TIME_TEXT_H_
