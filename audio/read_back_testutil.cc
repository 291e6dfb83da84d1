/*
 * Opens a sound file with libsndfile, records its format, rate and channels, then reads every
 * sample as a 32-bit int and scales it down.
 */
#include "audio/read_back_testutil.h"

#include <sndfile.h>

namespace audio {

read_sound read_back(const std::string& path, unsigned bits) {
  read_sound s;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    s.error = sf_strerror(nullptr);
    return s;
  }
  s.opened = true;
  s.major = info.format & SF_FORMAT_TYPEMASK;
  s.subtype = info.format & SF_FORMAT_SUBMASK;
  s.rate = info.samplerate;
  s.channels = info.channels;
  // Read to the end: an empty FLAC file leaves its length unknown.
  int block[4096];
  sf_count_t got;
  // For bits = 16 the scale is 2^16 = 65536, so 32-bit samples return to 16-bit values.
  const int scale = 1 << (32 - bits);
  while ((got = sf_read_int(f, block, 4096)) > 0) {
    for (sf_count_t i = 0; i < got; ++i) s.samples.push_back(block[i] / scale);
  }
  if (sf_error(f) != SF_ERR_NO_ERROR) s.error = sf_strerror(f);
  sf_close(f);
  return s;
}

}  // namespace audio
