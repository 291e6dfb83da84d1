// The signal path's settings as a command line gives them, the same in
// every program that decodes a recording:
//
//   -c, --channel auto|left|right|mix|N   the channel with the signal (N from 1)
//   -i, --invert                          swap the polarity
//       --hysteresis PERCENT              0 to 100 (50)
//       --noise-floor DB                  -200 to 0 dBFS (measured)
//       --highpass HZ, --lowpass HZ       0 for off (20, 0)
//
// A program puts path_long_options into its getopt_long table and
// path_short_options into its short ones, and hands every option to
// take_path_option first.
#ifndef DECODE_PATH_OPTIONS_H_
#define DECODE_PATH_OPTIONS_H_

#include <getopt.h>

#include <array>
#include <optional>
#include <string>

#include "decode/signal_path.h"

namespace decode {

// What these options say.
struct path_options {
  channel_mode mode = channel_mode::automatic;
  int channel = 0;  // 0-based, for channel_mode::one
  bool invert = false;
  double hysteresis_percent = 50;
  std::optional<double> noise_floor_db;  // unset: measured
  double highpass_hz = 20;
  bool highpass_given = false;  // --highpass was on the command line
  double lowpass_hz = 0;
};

// What getopt_long returns for the long-only ones: from this on.
inline constexpr int path_option_base = 1000;

// The entries of getopt_long's table for these options.
extern const std::array<option, 6> path_long_options;

// The short options, for getopt_long's string.
inline constexpr const char* path_short_options = "c:i";

// Takes option `code` (what getopt_long returned) with `value` (its
// argument, or null) into *o: true if it is one of these options; then
// *error is empty, or says what is wrong with the value.
bool take_path_option(int code, const char* value, path_options* o, std::string* error);

// Puts what `o` says into *s.
void apply_path_options(const path_options& o, settings* s);

// Why a sound of `channels` channels can't have the channel `o` names, or "".
std::string channel_problem(const path_options& o, int channels);

// Why a sound at `rate` Hz is too slow for the high-pass that nobody asked
// for (the default), or "": a fault of the file, not of the command line.
std::string rate_problem(const path_options& o, int rate);

// Why a sound at `rate` Hz can't take the filters the command line sets, or
// "".
std::string filter_problem(const path_options& o, int rate);

// The lines of --help for these options.
extern const char* const path_options_help;

}  // namespace decode

#endif  // DECODE_PATH_OPTIONS_H_
