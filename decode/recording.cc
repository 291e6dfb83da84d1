/*
 * Checks a sound against the command line's options, builds the signal path's settings for it, and
 * runs the block loop that decides the tape's bytes. The loop installs a spill callback so long
 * stretches of one level reach the sink in pieces. It hands each block's bytes to the sink before
 * its signal. It closes the path only after a whole, unstopped read.
 */
#include "decode/recording.h"

#include <algorithm>

#include "decode/block_reader.h"

namespace decode {

namespace {

// Samples of a block read at a time, all channels together.
constexpr std::int64_t kBlockSamples = 65536;

}  // namespace

refusal check_recording(const path_options& o, const audio::sound_info& info) {
  // The order sets which problem is reported: a missing channel or bad rate is the file's fault,
  // and a filter problem is the command line's.
  if (std::string why = channel_problem(o, info.channels); !why.empty()) return {why, false};
  if (std::string why = rate_problem(o, info.rate); !why.empty()) return {why, false};
  if (std::string why = filter_problem(o, info.rate); !why.empty()) return {why, true};
  return {};
}

settings recording_settings(const path_options& o, const audio::sound_info& info,
                            std::int64_t tape_rate) {
  settings s;
  s.sound_rate = info.rate;
  s.tape_rate = tape_rate;
  s.channels = info.channels;
  apply_path_options(o, &s);
  // Set after the options, so the file's bit depth replaces anything they put there.
  s.sample_bits = info.sample_bits;
  return s;
}

recording_end decode_recording(audio::sound_reader* reader, signal_path* path,
                               recording_sink* sink) {
  bool go_on = true;
  // A long stretch of one level reaches the sink in pieces.
  path->set_spill([&](std::vector<unsigned char>* piece) {
    go_on = go_on && sink->bytes(piece);
    piece->clear();
  });
  std::vector<unsigned char> bytes;
  recording_end end = recording_end::done;
  {
    block_reader blocks(reader, path,
                        std::max<std::int64_t>(1, kBlockSamples / reader->info().channels));
    block_status status = block_status::more;
    while (go_on && status == block_status::more) {
      std::span<const std::int32_t> signal;
      std::int64_t frames = 0;
      status = blocks.next(&signal, &frames);
      if (status == block_status::failed) {
        end = recording_end::failed;
        break;
      }
      bytes.clear();
      path->decide(signal, blocks.segments(), &bytes);
      go_on = go_on && sink->bytes(&bytes);
      sink->block(signal, frames);
    }
  }
  // A stop by the sink outranks a short read, and a read that ended early counts as failed.
  if (end == recording_end::done && !go_on) end = recording_end::stopped;
  if (end == recording_end::done && !reader->complete()) end = recording_end::failed;
  if (end == recording_end::done) {
    bytes.clear();
    path->close(&bytes);
    if (!(go_on && sink->bytes(&bytes))) end = recording_end::stopped;
  }
  // The spill lambda refers to this call's locals, so it must not outlive the call.
  path->set_spill(nullptr);
  return end;
}

std::string channel_name(int channel, int channels) {
  if (channel < 0) return "mix";
  if (channels == 2) return channel == 0 ? "left" : "right";
  return std::to_string(channel + 1);
}

}  // namespace decode
