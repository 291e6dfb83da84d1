#include "audio/sound_writer.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/read_back_testutil.h"
#include "testing/support.h"

namespace audio {
namespace {

using tapetest::read_file;
using tapetest::scratch_dir;

TEST(SoundWriter, TypeComesFromTheExtensionInAnyCase) {
  const struct {
    const char* path;
    std::optional<sound_type> type;
  } cases[] = {
      {"a.wav", sound_type::wav},   {"A.WAV", sound_type::wav},   {"x/y.Flac", sound_type::flac},
      {"b.aif", sound_type::aiff},  {"b.AIFF", sound_type::aiff}, {"dir.wav/b", std::nullopt},
      {"dir.wav\\b", std::nullopt}, {"b.mp3", std::nullopt},      {"wav", std::nullopt},
      {"b.wav.txt", std::nullopt},  {"", std::nullopt},           {".wav", sound_type::wav},
  };
  for (const auto& c : cases) EXPECT_EQ(sound_type_for(c.path), c.type) << c.path;
}

TEST(SoundWriter, WavBecomesRf64OnlyPast4GiB) {
  const std::uint64_t room = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 20);
  const struct {
    unsigned bits;
    std::uint64_t frames;
    bool rf64;
  } cases[] = {
      {16, 0, false},      {16, room / 2, false}, {16, room / 2 + 1, true}, {8, room, false},
      {8, room + 1, true}, {24, room / 3, false}, {24, room / 3 + 1, true}, {16, UINT64_MAX, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(needs_rf64({sound_type::wav, c.bits, 44100, 1, c.frames}), c.rf64)
        << c.bits << " " << c.frames;
  }
}

TEST(SoundWriter, KnowsTheSizeOfAFileBeforeWritingIt) {
  const struct {
    sound_format format;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {{sound_type::wav, 16, 44100, 1, 0}, 44},
      {{sound_type::wav, 16, 44100, 1, 1000}, 2044},
      {{sound_type::wav, 24, 44100, 1, 7}, 66},  // 21 bytes and a pad byte
      {{sound_type::wav, 8, 8000, 2, 7}, 58},
      // 2^32 - 2^20 bytes of samples and 2 more: RF64.
      {{sound_type::wav, 16, 44100, 1, 2146959361}, 4293918834},
      {{sound_type::aiff, 8, 44100, 1, 7}, 62},
      {{sound_type::aiff, 24, 44100, 1, 1000}, 3054},
      {{sound_type::flac, 16, 44100, 1, 1000}, std::nullopt},
      // More than 64 bits can count stays below 2^64.
      {{sound_type::wav, 16, 44100, 1, UINT64_MAX}, 18446744073709550704u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sound_bytes(c.format), c.bytes) << c.format.bits << " " << c.format.frames;
  }
}

TEST(SoundWriter, RefusesWhatTheContainerCantCount) {
  // AIFF: the FORM chunk's size, the file's less 8 bytes, in 32 bits.
  // FLAC: 36 bits of frames.
  const struct {
    sound_format format;
    const char* problem;  // how the problem starts, "" for none
  } cases[] = {
      {{sound_type::aiff, 8, 44100, 1, 4294967248}, ""},
      {{sound_type::aiff, 8, 44100, 1, 4294967249}, "an AIFF file holds at most 4 GiB"},
      {{sound_type::aiff, 16, 44100, 1, 2147483624}, ""},
      {{sound_type::aiff, 16, 44100, 1, 2147483625}, "an AIFF file holds at most 4 GiB"},
      {{sound_type::wav, 16, 44100, 1, 2147483625}, ""},
      {{sound_type::flac, 16, 44100, 1, 68719476736}, "a FLAC file holds at most 68719476735"},
  };
  for (const auto& c : cases) {
    const std::string problem = format_problem(c.format);
    EXPECT_TRUE(std::string(c.problem).empty() ? problem.empty() : problem.starts_with(c.problem))
        << c.format.bits << " " << c.format.frames << ": " << problem;
  }
  // Within the count FLAC's only problem can be a libsndfile without it.
  const std::string within = format_problem({sound_type::flac, 16, 44100, 1, 68719476735});
  EXPECT_TRUE(within.empty() || within == "this build of libsndfile can't write FLAC") << within;
}

TEST(SoundWriter, AWavAnnouncedPast4GiBEndsAsRiffWaveIfSmaller) {
  // Announced past 4 GiB, the file is RF64 (a RIFF header's sizes would
  // wrap around); should fewer frames come, it ends as a RIFF WAVE file,
  // its header written with room for RF64's (a JUNK chunk), the samples
  // after it.
  scratch_dir dir;
  const std::string path = (dir / "big.wav").string();
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  sound_writer w;
  ASSERT_TRUE(w.open(stream, {sound_type::wav, 16, 44100, 1, 2146959361})) << w.reason();
  const std::vector<std::int16_t> samples(1000, 1234);
  ASSERT_TRUE(w.write(samples)) << w.reason();
  ASSERT_TRUE(w.close()) << w.reason();
  ASSERT_EQ(std::fclose(stream), 0);
  const std::string bytes = read_file(path);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.size(), 112u + 2000u);
  const read_sound s = read_back(path, 16);
  EXPECT_TRUE(s.opened && s.error.empty()) << s.error;
  EXPECT_EQ(s.samples, std::vector<int>(1000, 1234));
}

// Writes `samples` (plain values of the width) as `format` into `path`.
bool write_sound(const std::string& path, const sound_format& format,
                 const std::vector<int>& samples, std::string* why) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  EXPECT_NE(stream, nullptr);
  sound_writer w;
  bool ok = w.open(stream, format);
  if (ok && format.bits == 24) {
    std::vector<std::int32_t> v;
    for (const int s : samples) v.push_back(s * 256);
    ok = w.write(v);
  } else if (ok) {
    std::vector<std::int16_t> v;
    for (const int s : samples)
      v.push_back(static_cast<std::int16_t>(format.bits == 8 ? s * 256 : s));
    ok = w.write(v);
  }
  ok = w.close() && ok;
  *why = w.reason();
  // Every sample written is counted, and no more.
  EXPECT_EQ(w.frames(), samples.size());
  return std::fclose(stream) == 0 && ok;
}

TEST(SoundWriter, EveryTypeAndWidthReadsBackExactly) {
  const struct {
    sound_type type;
    const char* name;
    unsigned bits;
    int major;
    int subtype;
  } cases[] = {
      {sound_type::wav, "s.wav", 8, SF_FORMAT_WAV, SF_FORMAT_PCM_U8},
      {sound_type::wav, "s.wav", 16, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
      {sound_type::wav, "s.wav", 24, SF_FORMAT_WAV, SF_FORMAT_PCM_24},
      {sound_type::flac, "s.flac", 16, SF_FORMAT_FLAC, SF_FORMAT_PCM_16},
      {sound_type::flac, "s.flac", 24, SF_FORMAT_FLAC, SF_FORMAT_PCM_24},
      {sound_type::aiff, "s.aiff", 8, SF_FORMAT_AIFF, SF_FORMAT_PCM_S8},
      {sound_type::aiff, "s.aiff", 16, SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
      {sound_type::aiff, "s.aiff", 24, SF_FORMAT_AIFF, SF_FORMAT_PCM_24},
  };
  for (const auto& c : cases) {
    const sound_format format{c.type, c.bits, 22050, 1};
    if (const std::string why = format_problem(format); !why.empty()) {
      // Only FLAC may be missing, in a libsndfile built without it.
      EXPECT_EQ(c.type, sound_type::flac) << why;
      continue;
    }
    const int top = (1 << (c.bits - 1)) - 1;
    const std::vector<int> samples = {0, 1, -1, top, -top, top / 2, -top / 3, 7, -7};
    for (const bool empty : {false, true}) {
      scratch_dir dir;
      const std::string path = (dir / c.name).string();
      std::string why;
      sound_format sized = format;
      sized.frames = empty ? 0 : samples.size();
      ASSERT_TRUE(write_sound(path, sized, empty ? std::vector<int>{} : samples, &why))
          << c.name << " " << c.bits << ": " << why;
      // The size told before writing is the size written.
      if (c.type != sound_type::flac) {
        EXPECT_EQ(read_file(path).size(), sound_bytes(sized)) << c.name << " " << c.bits;
      }
      const read_sound s = read_back(path, c.bits);
      EXPECT_TRUE(s.opened && s.error.empty()) << path << ": " << s.error;
      EXPECT_EQ(s.major, c.major) << c.name << " " << c.bits;
      EXPECT_EQ(s.subtype, c.subtype) << c.name << " " << c.bits;
      EXPECT_EQ(s.rate, 22050);
      EXPECT_EQ(s.channels, 1);
      std::vector<int> want = empty ? std::vector<int>{} : samples;
      // libsndfile pads 8-bit AIFF data to an even length and counts the
      // pad byte as one more sample, at the middle level.
      if (c.type == sound_type::aiff && c.bits == 8 && want.size() % 2 == 1) want.push_back(0);
      EXPECT_EQ(s.samples, want) << c.name << " " << c.bits;
      if (c.type == sound_type::wav) {
        // RF64 only past 4 GiB: a small file is plain RIFF WAVE.
        EXPECT_EQ(read_file(path).substr(0, 4), "RIFF") << c.bits;
        EXPECT_EQ(read_file(path).substr(8, 4), "WAVE") << c.bits;
      }
    }
  }
}

#ifdef __GLIBC__
// A stream that takes `budget` bytes, then refuses every write with ENOSPC.
struct budget_stream {
  std::string bytes;
  std::size_t budget = 0;
  std::size_t at = 0;
};

std::FILE* open_budget(budget_stream* b) {
  cookie_io_functions_t io{};
  io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
    auto* self = static_cast<budget_stream*>(cookie);
    if (self->at + size > self->budget) {
      errno = ENOSPC;
      return -1;
    }
    if (self->bytes.size() < self->at + size) self->bytes.resize(self->at + size);
    self->bytes.replace(self->at, size, data, size);
    self->at += size;
    return static_cast<ssize_t>(size);
  };
  io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
    auto* self = static_cast<budget_stream*>(cookie);
    const auto base = static_cast<off64_t>(whence == SEEK_SET   ? 0
                                           : whence == SEEK_CUR ? self->at
                                                                : self->bytes.size());
    self->at = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(self->at);
    return 0;
  };
  return fopencookie(b, "w", io);
}

TEST(SoundWriter, AFullDiskIsReportedWithTheSystemsReason) {
  // Each budget cuts the file at another step: the header at the open,
  // the samples, the header's lengths at the close.
  for (const std::size_t budget : {0u, 50u, 5000u, 150000u}) {
    for (const sound_type type : {sound_type::wav, sound_type::flac, sound_type::aiff}) {
      budget_stream b;
      b.budget = budget;
      std::FILE* stream = open_budget(&b);
      ASSERT_NE(stream, nullptr);
      sound_writer w;
      bool ok = w.open(stream, {type, 16, 44100, 1});
      // Samples that FLAC can't squeeze into the smaller budgets.
      std::vector<std::int16_t> block(100000);
      std::mt19937 random(5);
      for (auto& v : block) v = static_cast<std::int16_t>(random() >> 16);
      if (ok) {
        ok = w.write(block);
        // What libsndfile took is counted, never more than was given.
        if (ok) {
          EXPECT_EQ(w.frames(), block.size()) << budget << " " << static_cast<int>(type);
        } else {
          EXPECT_LE(w.frames(), block.size()) << budget << " " << static_cast<int>(type);
        }
      }
      ok = w.close() && ok;
      // A stream that buffers may only fail at its own flush.
      const bool flushed = std::fflush(stream) == 0;
      std::fclose(stream);
      EXPECT_FALSE(ok && flushed) << budget << " " << static_cast<int>(type);
      if (!ok) {
        EXPECT_EQ(w.reason(), "No space left on device") << budget << " " << static_cast<int>(type);
      }
    }
  }
}
#endif

}  // namespace
}  // namespace audio
