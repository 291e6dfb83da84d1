/*
 * Turns each signal-path option a getopt_long loop reports into fields of path_options, copies
 * those into the decoder's settings, and checks them against the sound once its channel count and
 * rate are known. take_path_option returns false for codes it does not own, so a program can hand
 * it every option first and handle the rest itself. A bad value still counts as taken, with the
 * reason left in *error. The problem functions return "" when nothing is wrong.
 */
#include "decode/path_options.h"

#include <utility>

#include "cli/parse_number.h"

namespace decode {

namespace {

// The long-only codes start at path_option_base, above any character a short option uses, so they
// cannot collide with getopt_long's other returns: kHysteresis is 1000 and kLowpass 1003.
enum : int {
  kHysteresis = path_option_base,
  kNoiseFloor,
  kHighpass,
  kLowpass,
};

}  // namespace

const std::array<option, 6> path_long_options = {{
    {"channel", required_argument, nullptr, 'c'},
    {"invert", no_argument, nullptr, 'i'},
    {"hysteresis", required_argument, nullptr, kHysteresis},
    {"noise-floor", required_argument, nullptr, kNoiseFloor},
    {"highpass", required_argument, nullptr, kHighpass},
    {"lowpass", required_argument, nullptr, kLowpass},
}};

const char* const path_options_help =
    "  -c, --channel auto|left|right|mix|N\n"
    "                            the channel that carries the signal (default auto:\n"
    "                            the one that looks most like pulses); N counts\n"
    "                            from 1\n"
    "  -i, --invert              swap the polarity\n"
    "      --hysteresis PERCENT  of the tracked level, before the level changes (50)\n"
    "      --noise-floor DB      quieter swings start no pulse, dBFS (default:\n"
    "                            twice the hiss measured in the pauses)\n"
    "      --highpass HZ         removes DC and drift, 0 for off (20)\n"
    "      --lowpass HZ          removes hiss above HZ, 0 for off (0)\n";

bool take_path_option(int code, const char* value, path_options* o, std::string* error) {
  error->clear();
  // A missing argument becomes empty text, so the comparisons and parsers below never see a null
  // pointer.
  const std::string text = value != nullptr ? value : "";
  switch (code) {
    case 'c':
      if (text == "auto") {
        o->mode = channel_mode::automatic;
      } else if (text == "left" || text == "right") {
        o->mode = channel_mode::one;
        o->channel = text == "left" ? 0 : 1;
      } else if (text == "mix") {
        o->mode = channel_mode::mix;
      } else if (const auto n = cli::parse_whole(text, 1, 65536)) {
        o->mode = channel_mode::one;
        o->channel = static_cast<int>(*n - 1);
      } else {
        *error = "--channel must be auto, left, right, mix or a channel number from 1";
      }
      // A rejected value still returns true, because the option was recognised; the caller learns
      // of the fault only from *error.
      return true;
    case 'i':
      o->invert = true;
      return true;
    case kHysteresis:
      if (const auto v = cli::parse_decimal(text, 0, 100)) {
        o->hysteresis_percent = *v;
      } else {
        *error = "--hysteresis must be a percentage from 0 to 100";
      }
      return true;
    case kNoiseFloor:
      if (const auto v = cli::parse_decimal(text, -200, 0)) {
        o->noise_floor_db = *v;
      } else {
        *error = "--noise-floor must be a level in dBFS from -200 to 0";
      }
      return true;
    case kHighpass:
    case kLowpass:
      if (const auto v = cli::parse_decimal(text, 0, 1e7)) {
        (code == kHighpass ? o->highpass_hz : o->lowpass_hz) = *v;
        // Only the high-pass records that it was given, so rate_problem can tell the default from
        // a choice on the command line.
        if (code == kHighpass) o->highpass_given = true;
      } else {
        *error = std::string(code == kHighpass ? "--highpass" : "--lowpass") +
                 " must be a frequency in Hz, 0 for off";
      }
      return true;
    default:
      return false;
  }
}

void apply_path_options(const path_options& o, settings* s) {
  s->mode = o.mode;
  s->channel = o.channel;
  s->invert = o.invert;
  // Percent to a fraction: 50 becomes 0.5.
  s->hysteresis = o.hysteresis_percent / 100;
  s->noise_floor_db = o.noise_floor_db;
  s->highpass_hz = o.highpass_hz;
  s->lowpass_hz = o.lowpass_hz;
}

std::string channel_problem(const path_options& o, int channels) {
  // Only a named channel can be missing: with 2 channels, index 1 passes, and index 2 fails as "no
  // channel 3".
  if (o.mode != channel_mode::one || o.channel < channels) return "";
  return "no channel " + std::to_string(o.channel + 1) + " (the sound has " +
         std::to_string(channels) + ")";
}

std::string rate_problem(const path_options& o, int rate) {
  // At a rate of 32 Hz, the default 20 Hz fails because 40 >= 32. A given --highpass skips this
  // check and is left to filter_problem.
  if (o.highpass_given || o.highpass_hz * 2 < rate) return "";
  return "the sound's rate, " + std::to_string(rate) +
         " Hz, is too low for the high-pass at its default " +
         std::to_string(static_cast<int>(o.highpass_hz)) + " Hz; give --highpass 0 to turn it off";
}

std::string filter_problem(const path_options& o, int rate) {
  for (const auto& [hz, what] :
       {std::pair{o.highpass_hz, "--highpass"}, std::pair{o.lowpass_hz, "--lowpass"}}) {
    // Each filter must lie below half the rate; 0 (off) passes at any positive rate, and the
    // high-pass is checked first, so its message wins.
    if (hz * 2 >= rate) {
      return std::string(what) + " must be below half the sound's rate (" +
             std::to_string(rate / 2) + " Hz)";
    }
  }
  return "";
}

}  // namespace decode
