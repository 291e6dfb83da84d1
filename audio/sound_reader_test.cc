/*
 * Tests of sound_reader's two log parsers and of reading whole files. damage_in_log and
 * placeholder_in_log are checked on log texts alone. The reader tests build small WAV files byte
 * by byte in a scratch directory, or write them with libsndfile, then open them by path. A second
 * read that returns 0 comes before complete() is asked, the order complete() needs.
 */
#include "audio/sound_reader.h"

#include <sndfile.h>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace audio {
namespace {

TEST(DamageInLog, FindsOnlyAPromiseLargerThanTheFile) {
  const struct {
    const char* log;
    bool damaged;
  } cases[] = {
      {"RIFF : 16036 (should be 9992)\nWAVE\ndata : 16000 (should be 9956)\nEnd\n", true},
      {" SSND : 16008 (should be 8920)\n", true},
      {"riff : 16104 (should be 9000)\n", true},
      {"*** 'data' chunk should be an even number of bytes in length.\ndata : 5\n", false},
      {"data : 4294967295 (should be 1000)\n", false},
      {"data : 2147483647 (should be 1000)\n", false},
      {"data : 100 (should be 200)\n", false},
      {"RIFF : 42\nfmt  : 16\ndata : 5\nEnd\n", false},
      {"", false},
  };
  // damage_in_log gives "" when the log shows no damage, so a non-empty result stands for damaged.
  for (const auto& c : cases) EXPECT_EQ(!damage_in_log(c.log).empty(), c.damaged) << c.log;
}

TEST(PlaceholderInLog, FindsTheLengthsWritersPutInForUnknown) {
  EXPECT_EQ(placeholder_in_log("RIFF : 2147479588\nWAVE\ndata : 2147479552\nEnd\n"), 2147479552u);
  EXPECT_EQ(placeholder_in_log("data : 4294967295\n"), 4294967295u);
  EXPECT_EQ(placeholder_in_log(" SSND : 2147483647\n"), 2147483647u);
  EXPECT_EQ(placeholder_in_log("data : 16000\n"), 0u);
  // Only the data length decides: a placeholder RIFF size beside a real data length of 16000 is
  // not one.
  EXPECT_EQ(placeholder_in_log("RIFF : 4294967295\ndata : 16000\n"), 0u);
  EXPECT_EQ(placeholder_in_log(""), 0u);
}

TEST(SoundReader, ReadsAnOddLength8BitFileAsWhole) {
  tapetest::scratch_dir dir;
  // A valid 8-bit mono WAV of 5 samples: an odd data chunk and its pad byte.
  const std::string wav = std::string(
      "RIFF\x2a\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0"
      "data\x05\0\0\0\x80\xff\x00\x80\x81\0",
      50);
  tapetest::write_file(dir / "odd.wav", wav);
  sound_reader r;
  ASSERT_TRUE(r.open((dir / "odd.wav").string())) << r.reason();
  EXPECT_EQ(r.info().frames, 5);
  EXPECT_EQ(r.info().sample_bits, 8);
  std::int32_t s[8] = {};
  EXPECT_EQ(r.read(s, 8), 5);
  std::int32_t rest[8] = {};
  EXPECT_EQ(r.read(rest, 8), 0);
  // The 5 frames read match the 5 promised, and the note about the odd-length chunk must not count
  // as damage.
  EXPECT_TRUE(r.complete()) << r.reason();
  // Each 8-bit sample is shifted up by 24 bits: 127 lands at 127 << 24, the lowest value at
  // INT32_MIN.
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 127 << 24);
  EXPECT_EQ(s[2], INT32_MIN);
  EXPECT_EQ(s[4], 1 << 24);
}

TEST(SoundReader, RefusesAWavWhoseHeaderPromisesMore) {
  tapetest::scratch_dir dir;
  // 16 samples promised, 4 held.
  const std::string wav = std::string(
      "RIFF\x44\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
      "data\x20\0\0\0\x01\0\x02\0\x03\0\x04\0",
      52);
  tapetest::write_file(dir / "cut.wav", wav);
  sound_reader r;
  EXPECT_FALSE(r.open((dir / "cut.wav").string()));
  // 16 promised 16-bit samples take 32 bytes and the 4 held take 8; open refuses before any read.
  EXPECT_EQ(r.reason(), "cut off: the header promises 32 bytes of 'data', the file holds 8");
}

TEST(SoundReader, GivesTheBytesASecondOfSoundTakes) {
  // reelrecord's progress through a pipe counts the bytes read by it.
  const struct {
    int format;
    int channels;
    int rate;
    // byte_rate is rate × channels × bytes per sample: 44100 × 2 × 2 = 176400; a float takes 4
    // bytes, so 8000 × 1 × 4 = 32000.
    int byte_rate;
  } cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 8000},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 176400},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 288000},
      {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, 32000},
      {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, 44100},
  };
  for (const auto& c : cases) {
    tapetest::scratch_dir dir;
    const std::string path = (dir / "s").string();
    SF_INFO info{};
    info.samplerate = c.rate;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const short silence[16] = {};
    // The samples are silence: only the header's rate, channels and width feed byte_rate.
    EXPECT_EQ(sf_write_short(f, silence, 16), 16);
    ASSERT_EQ(sf_close(f), 0);
    sound_reader r;
    ASSERT_TRUE(r.open(path)) << r.reason();
    EXPECT_EQ(r.info().byte_rate, c.byte_rate) << c.format;
  }
}

}  // namespace
}  // namespace audio
