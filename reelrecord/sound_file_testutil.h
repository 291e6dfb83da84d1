// For the tests: sound files through libsndfile. A test deck's recording
// written in the container and sample format asked for, clipped at full
// scale, and read back as reelrecord reads it (interleaved 32-bit integers,
// sf_readf_int); a peer's sound file read as doubles of full scale 1.
#ifndef REELRECORD_SOUND_FILE_TESTUTIL_H_
#define REELRECORD_SOUND_FILE_TESTUTIL_H_

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "decode/deck_testutil.h"

namespace reelrecord {

// Writes `rec` as a sound file of `format` (libsndfile's SF_FORMAT_*) at
// `rate` Hz.
inline void write_sound(const std::filesystem::path& path, const decode::deck::recording& rec,
                        int rate, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = rec.channels;
  info.format = format;
  SNDFILE* f = sf_open(path.string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const auto frames =
      static_cast<sf_count_t>(rec.samples.size() / static_cast<std::size_t>(rec.channels));
  EXPECT_EQ(sf_writef_double(f, rec.samples.data(), frames), frames);
  EXPECT_EQ(sf_close(f), 0);
}

// Writes `rec` as write_sound does; returns the samples as libsndfile gives
// them back to reelrecord (sf_readf_int).
inline std::vector<std::int32_t> write_and_read_back(const std::filesystem::path& path,
                                                     const decode::deck::recording& rec, int rate,
                                                     int format) {
  write_sound(path, rec, rate, format);
  SF_INFO back{};
  SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &back);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  if (f == nullptr) return {};
  std::vector<std::int32_t> samples(static_cast<std::size_t>(back.frames * back.channels));
  EXPECT_EQ(sf_readf_int(f, samples.data(), back.frames), back.frames);
  sf_close(f);
  return samples;
}

// A sound file's first channel, full scale 1; its rate in *rate.
inline std::vector<double> read_sound(const std::filesystem::path& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);
  if (f == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return {};
  }
  std::vector<double> frames(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_double(f, frames.data(), info.frames), info.frames);
  sf_close(f);
  std::vector<double> out(static_cast<std::size_t>(info.frames));
  for (std::size_t n = 0; n < out.size(); ++n) {
    out[n] = frames[n * static_cast<std::size_t>(info.channels)];
  }
  *rate = info.samplerate;
  return out;
}

}  // namespace reelrecord

#endif  // REELRECORD_SOUND_FILE_TESTUTIL_H_
