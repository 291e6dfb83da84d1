// The signal path on any samples: no crash, no undefined behaviour, and
// exactly ceil(frames * tape rate / sound rate) tape samples out.
//
// Input: byte 0 the channels (1-3) and the low-pass, byte 1 the rates,
// byte 2 the hysteresis, byte 3 the piece size; then samples, 4 bytes each,
// little-endian.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decode/signal_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static const std::int64_t kRates[] = {8000, 11025, 44100, 48000, 96000, 1, 3500000, 2147483647};
  decode::settings s;
  s.channels = 1 + data[0] % 3;
  s.lowpass_hz = (data[0] & 0x10) != 0 ? 3000 : 0;
  s.highpass_hz = (data[0] & 0x20) != 0 ? 0 : 20;
  s.mode = (data[0] & 0x40) != 0 ? decode::channel_mode::mix : decode::channel_mode::automatic;
  s.invert = (data[0] & 0x80) != 0;
  s.sound_rate = kRates[data[1] % 5];
  s.tape_rate = kRates[(data[1] >> 4) % 8];
  s.hysteresis = data[2] / 255.0;
  s.look_ahead = 1 + data[3] % 64;
  s.measure = true;
  const std::size_t piece = 1 + data[3] / 4;
  std::vector<std::int32_t> samples;
  for (std::size_t i = 4; i + 4 <= size; i += 4) {
    samples.push_back(static_cast<std::int32_t>(
        std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
        std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24));
  }
  // At most about 2^22 tape samples a run, so that a high tape rate stays quick.
  const auto most = static_cast<std::size_t>(
      std::max<std::int64_t>(1, (std::int64_t{1} << 22) / s.tape_rate * s.sound_rate));
  const auto channels = static_cast<std::size_t>(s.channels);
  samples.resize(std::min(samples.size() / channels, most) * channels);
  decode::signal_path path(s);
  std::vector<unsigned char> out;
  const std::size_t step = piece * static_cast<std::size_t>(s.channels);
  for (std::size_t i = 0; i < samples.size(); i += step) {
    path.push({samples.data() + i, std::min(step, samples.size() - i)}, &out);
  }
  path.finish(&out);
  const std::uint64_t frames = samples.size() / static_cast<std::size_t>(s.channels);
  const std::uint64_t want = decode::tape_samples_for(frames, s.sound_rate, s.tape_rate);
  if (path.tape_samples() != want || out.size() != (want + 7) / 8) std::abort();
  return 0;
}
