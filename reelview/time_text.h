// Times on the command line and on the axes, in whole microseconds.
//
//   command line   SECONDS, M:SS or H:MM:SS, each with up to six decimals
//                  ("83.5", "1:23.5", "1:01:23.250000"); the parts after the
//                  first below 60
//   axis labels    m:ss, with as many decimals as the step between ticks
//                  needs ("1:23", "1:23.5", "0:00.125"); minutes unbounded
#ifndef REELVIEW_TIME_TEXT_H_
#define REELVIEW_TIME_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/time_text.h"

namespace reelview {

// Microseconds in a second.
inline constexpr std::int64_t kMicro = 1000000;

// Times on the command line, read as every program reads them.
using cli::parse_time;

// `us` microseconds (>= 0) as m:ss with `decimals` (0..6) digits of the
// second, rounded down.
std::string format_time(std::int64_t us, int decimals);

// The first sample at or after `us` microseconds at `rate` Hz (rounded up
// when `up`, else down).
std::uint64_t sample_at(std::int64_t us, std::int64_t rate, bool up);

}  // namespace reelview

#endif  // REELVIEW_TIME_TEXT_H_
