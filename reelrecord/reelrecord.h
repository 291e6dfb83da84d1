// The recorder: reads a sound file, runs its signal through the signal
// path and writes the tape image whole or not at all.
#ifndef REELRECORD_REELRECORD_H_
#define REELRECORD_REELRECORD_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/sound_reader.h"
#include "decode/signal_path.h"
#include "reelrecord/options.h"

namespace reelrecord {

// The summary line: "AUDIO -> TAPE: 44100 Hz, 12:31.020, 41234 pulses,
// channel left, msb first".
std::string summary_line(const options& o, std::int64_t tape_rate, std::uint64_t samples,
                         std::uint64_t pulses, int channel, int channels);

// The lines of --stats; `floats`, for a sound of float samples, adds the
// NaNs and infinities it held.
std::string stats_text(const decode::statistics& s, int channel, int channels, std::uint64_t pulses,
                       std::int64_t sound_rate, double lowpass_hz,
                       const audio::sample_record* floats = nullptr);

// Records as `argv` says; returns the exit status.
int run(int argc, char** argv);

}  // namespace reelrecord

#endif  // REELRECORD_REELRECORD_H_
