// The front door for decoding a recording: its checks, the channel's name,
// and the block loop, which hands a long stretch of one level out in
// pieces, stops when the sink says so and fails on a sound cut short.
#include "decode/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"

namespace decode {
namespace {

// `value` as `bytes` little-endian bytes.
std::string le(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xff);
  return text;
}

// A 16-bit mono PCM WAV at 8000 Hz of `quiet` frames of silence, then a
// square wave of `square` frames (pulses of 10 frames); the header promises
// `extra` frames more than the file holds.
std::string wav(std::uint32_t quiet, std::uint32_t square, std::uint32_t extra = 0) {
  std::string data(std::size_t{quiet} * 2, '\0');
  for (std::uint32_t k = 0; k < square; ++k) data += le(k / 10 % 2 != 0 ? 8000 : 0xe0c0, 2);
  const auto size = static_cast<std::uint32_t>(data.size()) + 2 * extra;
  return "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(size, 4) + data;
}

// Counts what it is given and keeps the size of the largest piece.
struct counting_sink : recording_sink {
  bool bytes(std::vector<unsigned char>* bytes) override {
    total += bytes->size();
    largest = std::max(largest, bytes->size());
    for (const unsigned char b : *bytes) ones += b != 0 ? 1 : 0;
    bytes->clear();
    return ++calls != stop_at;
  }
  void block(std::span<const std::int32_t> signal, std::int64_t f) override {
    frames += f;
    samples += signal.size();
  }
  std::size_t total = 0, largest = 0, ones = 0;
  int calls = 0, stop_at = -1;
  std::int64_t frames = 0;
  std::size_t samples = 0;
};

// Decodes `bytes` (a sound file) at `tape_rate` into *sink; the file is
// cut to `cut` bytes once open, if `cut` is not 0.
recording_end decode_file(const std::string& bytes, std::int64_t tape_rate, counting_sink* sink,
                          std::uintmax_t cut = 0, std::string* reason = nullptr) {
  tapetest::scratch_dir dir;
  tapetest::write_file(dir / "s.wav", bytes);
  audio::sound_reader reader;
  if (!reader.open((dir / "s.wav").string())) {
    ADD_FAILURE() << reader.reason();
    return recording_end::failed;
  }
  if (cut != 0) std::filesystem::resize_file(dir / "s.wav", cut);
  signal_path path(recording_settings(path_options{}, reader.info(), tape_rate));
  const recording_end end = decode_recording(&reader, &path, sink);
  if (reason != nullptr) *reason = reader.reason();
  return end;
}

TEST(ChannelName, NamesAStereoPairsSidesAndNumbersTheRest) {
  const struct {
    int channel, channels;
    const char* name;
  } cases[] = {{-1, 2, "mix"}, {0, 2, "left"}, {1, 2, "right"},
               {0, 1, "1"},    {2, 4, "3"},    {-1, 1, "mix"}};
  for (const auto& c : cases) {
    EXPECT_EQ(channel_name(c.channel, c.channels), c.name) << c.channel << " of " << c.channels;
  }
}

TEST(CheckRecording, TellsTheFilesFaultFromTheCommandLines) {
  audio::sound_info info;
  info.rate = 8000;
  info.channels = 1;
  path_options right;
  right.mode = channel_mode::one;
  right.channel = 1;
  EXPECT_EQ(check_recording(right, info).why, "no channel 2 (the sound has 1)");
  EXPECT_FALSE(check_recording(right, info).usage);
  path_options lowpass;
  lowpass.lowpass_hz = 4000;
  EXPECT_EQ(check_recording(lowpass, info).why,
            "--lowpass must be below half the sound's rate (4000 Hz)");
  EXPECT_TRUE(check_recording(lowpass, info).usage);
  info.rate = 30;
  EXPECT_FALSE(check_recording(path_options{}, info).why.empty());
  EXPECT_FALSE(check_recording(path_options{}, info).usage);
  info.rate = 8000;
  EXPECT_EQ(check_recording(path_options{}, info).why, "");
}

TEST(DecodeRecording, HandsALongQuietStretchOutInPieces) {
  // 30 s of silence, then half a second of pulses, made into a tape at
  // 4 MHz: 15 MB of stream bytes, which never gather in one piece.
  counting_sink sink;
  ASSERT_EQ(decode_file(wav(240000, 4000), 4000000, &sink), recording_end::done);
  EXPECT_EQ(sink.total, (244000u * 500u + 7) / 8);
  EXPECT_LE(sink.largest, std::size_t{1} << 20);
  EXPECT_GT(sink.ones, 0u);
  EXPECT_EQ(sink.frames, 244000);
  EXPECT_EQ(sink.samples, 244000u);
}

TEST(DecodeRecording, StopsWhenTheSinkSaysSoAndFailsOnASoundCutShort) {
  counting_sink stopped;
  stopped.stop_at = 1;
  EXPECT_EQ(decode_file(wav(0, 80000), 8000, &stopped), recording_end::stopped);
  EXPECT_EQ(stopped.calls, 1);
  counting_sink cut;
  std::string reason;
  // Cut while read: the file ends before the frames its header promised.
  EXPECT_EQ(decode_file(wav(0, 80000), 8000, &cut, 100044, &reason), recording_end::failed);
  EXPECT_NE(reason, "");
  counting_sink whole;
  EXPECT_EQ(decode_file(wav(0, 8000), 8000, &whole), recording_end::done);
  EXPECT_EQ(whole.total, 1000u);
}

}  // namespace
}  // namespace decode
