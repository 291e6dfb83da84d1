// libsndfile as this platform's build links it (tape::sndfile): the sound
// files the audio programs write read back sample for sample, their bytes
// are those of their format whatever the host's byte order, and FLAC is
// there exactly when TAPE_SNDFILE_HAS_FLAC says so.
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace {

// A sound file format with the width of its samples.
struct format_case {
  const char* name;
  const char* file;
  int format;
  int bits;
};

// `frames` frames of `channels` pseudo-random samples of `bits` bits, with
// the extremes among them, at libsndfile's int scale (a sample in the top
// bits of an int).
std::vector<int> samples(int frames, int channels, int bits) {
  std::vector<int> out(static_cast<std::size_t>(frames * channels));
  std::uint32_t state = 12345;
  for (auto& s : out) {
    state = state * 1103515245u + 12345u;
    s = static_cast<int>(state & ~((1u << (32 - bits)) - 1u));
  }
  out[0] = INT32_MIN;
  out[1] = static_cast<int>(0x7fffffffu & ~((1u << (32 - bits)) - 1u));
  return out;
}

// Writes `data` to `path` in `format`; fails the test if any step fails.
void write_sound(const std::string& path, int format, int channels, const std::vector<int>& data) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  const sf_count_t frames = static_cast<sf_count_t>(data.size()) / channels;
  EXPECT_EQ(sf_writef_int(file, data.data(), frames), frames) << sf_strerror(file);
  ASSERT_EQ(sf_close(file), 0) << path;
}

TEST(Sndfile, WritesAndReadsBackEverySampleExactly) {
  const format_case cases[] = {
    {"WAV 16-bit", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
    {"WAV 24-bit", "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
    {"RF64 16-bit", "a.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 16},
    {"AIFF 16-bit", "a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16},
#if TAPE_SNDFILE_HAS_FLAC
    {"FLAC 16-bit", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
    {"FLAC 24-bit", "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
#endif
  };
  // Several FLAC blocks (4096 frames each), two channels interleaved.
  const int frames = 10000;
  const int channels = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tapetest::scratch_dir dir;
    const std::string path = (dir / c.file).string();
    const std::vector<int> written = samples(frames, channels, c.bits);
    write_sound(path, c.format, channels, written);

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.frames, frames);
    std::vector<int> read(written.size() + 2);
    EXPECT_EQ(sf_readf_int(file, read.data(), frames + 1), frames);
    read.resize(written.size());
    EXPECT_EQ(read, written);
    EXPECT_EQ(sf_close(file), 0);
  }
}

TEST(Sndfile, SamplesKeepTheirFormatsByteOrderOnAnyHost) {
  // 8000 Hz, mono, 16-bit: 0x0102, -2, the largest and the smallest sample.
  const short data[] = {0x0102, -2, 0x7fff, -0x8000};
  const struct {
    const char* name;
    const char* file;
    int format;
    std::string bytes;
  } cases[] = {
      {"WAV, little-endian", "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       std::string("RIFF\x2c\0\0\0WAVE"
                   "fmt \x10\0\0\0"
                   "\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"  // PCM, 1 ch., 8000 Hz
                   "data\x08\0\0\0"
                   "\x02\x01\xfe\xff\xff\x7f\x00\x80",
                   52)},
      {"AIFF, big-endian", "b.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
       std::string("FORM\0\0\0\x36"
                   "AIFF"
                   "COMM\0\0\0\x12"
                   "\0\x01\0\0\0\x04\0\x10"      // 1 ch., 4 frames, 16 bits
                   "\x40\x0b\xfa\0\0\0\0\0\0\0"  // 8000 Hz, 80-bit float
                   "SSND\0\0\0\x10\0\0\0\0\0\0\0\0"
                   "\x01\x02\xff\xfe\x7f\xff\x80\x00",
                   62)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tapetest::scratch_dir dir;
    const std::string path = (dir / c.file).string();
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = c.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(sf_write_short(file, data, 4), 4);
    ASSERT_EQ(sf_close(file), 0);
    EXPECT_EQ(tapetest::read_file(path), c.bytes);
  }
}

// Whether the library lists `format` among the major formats it handles.
bool lists_major_format(int format) {
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 &&
        info.format == format) {
      return true;
    }
  }
  return false;
}

TEST(Sndfile, HasFlacExactlyWhenTheBuildSaysSo) {
  EXPECT_TRUE(lists_major_format(SF_FORMAT_WAV));
  EXPECT_EQ(lists_major_format(SF_FORMAT_FLAC), TAPE_SNDFILE_HAS_FLAC == 1);

  tapetest::scratch_dir dir;
  const std::string path = (dir / "c.flac").string();
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (TAPE_SNDFILE_HAS_FLAC) {
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const short data[] = {1, -1, 2, -2};
    EXPECT_EQ(sf_write_short(file, data, 4), 4);
    ASSERT_EQ(sf_close(file), 0);
    EXPECT_EQ(tapetest::read_file(path).substr(0, 4), "fLaC");
  } else {
    EXPECT_EQ(file, nullptr) << "libsndfile writes FLAC, but TAPE_SNDFILE_HAS_FLAC is 0";
    if (file != nullptr) sf_close(file);
  }
}

}  // namespace
