// For tests: a sound file read back with libsndfile, to compare with what
// was meant to be written.
#ifndef AUDIO_READ_BACK_TESTUTIL_H_
#define AUDIO_READ_BACK_TESTUTIL_H_

#include <string>
#include <vector>

namespace audio {

// What libsndfile reads from a sound file.
struct read_sound {
  bool opened = false;
  std::string error;  // libsndfile's reason, if it could not open or read it
  int major = 0;      // SF_FORMAT_WAV, SF_FORMAT_FLAC, ...
  int subtype = 0;    // SF_FORMAT_PCM_16, ...
  int rate = 0;
  int channels = 0;
  std::vector<int> samples;  // each scaled down to `bits`
};

// Reads the whole of `path`, every sample divided by 2^(32 - bits).
read_sound read_back(const std::string& path, unsigned bits);

}  // namespace audio

#endif  // AUDIO_READ_BACK_TESTUTIL_H_
