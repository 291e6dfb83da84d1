// For the tests: a test deck's recording written as a sound file by
// libsndfile, in the container and sample format asked for, clipped at
// full scale.
#ifndef REELRECORD_WRITE_SOUND_TESTUTIL_H_
#define REELRECORD_WRITE_SOUND_TESTUTIL_H_

#include <sndfile.h>

#include <cstddef>
#include <filesystem>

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

}  // namespace reelrecord

#endif  // REELRECORD_WRITE_SOUND_TESTUTIL_H_
