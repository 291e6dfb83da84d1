// The one way in for a program that decodes a recording into a tape's
// one-bit stream: whether the sound suits the command line's signal path
// (its channel, its rate, the filters), the signal path's settings for it,
// the loop that reads it block by block and decides the tape's bytes, and
// the name of the channel the path chose.
//
// The bytes reach the caller in order, a block's worth at a time; a long
// stretch of one level arrives in pieces of about 256 KiB, so that memory
// stays bounded however long the stretch.
#ifndef DECODE_RECORDING_H_
#define DECODE_RECORDING_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/sound_reader.h"
#include "decode/path_options.h"
#include "decode/signal_path.h"

namespace decode {

// Why a sound can't be decoded as the command line asks, and whose fault
// that is.
struct refusal {
  std::string why;     // "" when the sound suits
  bool usage = false;  // the command line's fault (exit 2), else the file's
};

// The checks of a sound of `info` against `o`: the channel named, then the
// rate the default high-pass needs (the file's fault), then the filters
// asked for (the command line's).
refusal check_recording(const path_options& o, const audio::sound_info& info);

// The signal path's settings for a sound of `info` decoded into a tape at
// `tape_rate` Hz as `o` says; a program adds its own (order, figures,
// observer).
settings recording_settings(const path_options& o, const audio::sound_info& info,
                            std::int64_t tape_rate);

// Where decode_recording puts what it reads and decides.
class recording_sink {
 public:
  virtual ~recording_sink() = default;
  // The tape's next stream bytes; the sink may take them and clear the
  // vector. False stops the loop.
  virtual bool bytes(std::vector<unsigned char>* bytes) = 0;
  // A block decided: its working signal (full scale 2^23) and the frames
  // read for it.
  virtual void block(std::span<const std::int32_t> signal, std::int64_t frames) {
    (void)signal;
    (void)frames;
  }
};

// How decode_recording ended.
enum class recording_end {
  done,     // the whole sound, the path closed
  failed,   // a read failed or the sound was cut short: the reader says why
  stopped,  // the sink said stop
};

// Reads all of `reader` through `path` (made with recording_settings) and
// hands the tape's bytes, in order, to `sink`.
recording_end decode_recording(audio::sound_reader* reader, signal_path* path,
                               recording_sink* sink);

// The name of channel `channel` (from 0; negative: the mix) of a sound of
// `channels`: "left" or "right" of a stereo pair, else its number from 1,
// or "mix".
std::string channel_name(int channel, int channels);

}  // namespace decode

#endif  // DECODE_RECORDING_H_
