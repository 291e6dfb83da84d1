#include "audio/sound_kind.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace audio {
namespace {

using tapetest::read_file;
using tapetest::scratch_dir;

// The first bytes of `text` as a file's head.
std::span<const unsigned char> head_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()),
          std::min<std::size_t>(text.size(), 40)};
}

TEST(SoundContainer, KnowsEveryFileLibsndfileWritesWithASignature) {
  // Every container this libsndfile writes, written by it: each but those
  // without a signature of their own is known.
  const std::vector<std::string> unmarked = {"RAW (header-less)",
                                             "HTK (HMM Tool Kit)",
                                             "MAT4 (GNU Octave 2.0 / Matlab 4.2)",
                                             "SD2 (Sound Designer II)",
                                             "SDS (Midi Sample Dump Standard)",
                                             "MPC (Akai MPC 2k)",
                                             "MPEG-1/2 Audio"};
  scratch_dir dir;
  int majors = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof majors);
  int checked = 0;
  for (int m = 0; m < majors; ++m) {
    SF_FORMAT_INFO major{};
    major.format = m;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major);
    const std::string name = major.name;
    for (const int endian : {SF_ENDIAN_FILE, SF_ENDIAN_LITTLE, SF_ENDIAN_BIG}) {
      // The first encoding the container takes at 8000 Hz, mono.
      SF_INFO info{};
      info.samplerate = 8000;
      info.channels = 1;
      int subtypes = 0;
      sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
      bool found = false;
      for (int s = 0; s < subtypes && !found; ++s) {
        SF_FORMAT_INFO sub{};
        sub.format = s;
        sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub);
        info.format = major.format | sub.format | endian;
        found = sf_format_check(&info) != 0;
      }
      if (!found) continue;
      const auto path = dir / ("s." + std::to_string(m) + "." + std::to_string(endian));
      SNDFILE* f = sf_open(path.string().c_str(), SFM_WRITE, &info);
      if (f == nullptr) {
        // Built without its encoder (MPEG without LAME): nothing to check.
        std::printf("%s not written: %s\n", name.c_str(), sf_strerror(nullptr));
        continue;
      }
      std::vector<short> samples(1000, 1000);
      sf_writef_short(f, samples.data(), 1000);
      sf_close(f);
      const std::string bytes = read_file(path);
      const bool known = std::find(unmarked.begin(), unmarked.end(), name) == unmarked.end();
      EXPECT_EQ(!sound_container(head_of(bytes)).empty(), known)
          << name << " endian " << endian << ": " << bytes.substr(0, 8);
      ++checked;
    }
  }
  EXPECT_GT(checked, 20);
}

TEST(SoundContainer, NamesWhatItFindsAndNoTape) {
  const struct {
    std::string head;
    std::string_view name;
  } cases[] = {
      {"RIFF\x24\0\0\0WAVE", "RIFF"},
      {"RIFX\0\0\0\x24WAVE", "RIFX"},
      {"BW64\xff\xff\xff\xffWAVE", "BW64"},
      {"riff\x2e\x91\xcf\x11", "W64"},
      {".snd\0\0\0\x18", "AU"},
      {"caff\0\x01\0\0", "CAF"},
      {std::string("\0\x02\xa3\x64", 4), "IRCAM"},
      {"ID3\x04", "MPEG"},
      {"Creative Voice File\x1a", "VOC"},
      // Cut before the signature ends.
      {"Creative Voice Fil", ""},
      {"RIF", ""},
      // Tapes: old ones (a rate, little-endian) and a new one.
      {std::string("\x44\xac\0\0\x0f\x0f", 6), ""},
      // IRCAM's mark, 8000 Hz (a float) and one channel in either order.
      {std::string("\x64\xa3\x02\0\x45\xfa\0\0\0\0\0\x01", 12), "IRCAM"},
      {std::string("\x64\xa3\x03\0\0\0\xfa\x45\x01\0\0\0", 12), "IRCAM"},
      // Its mark as an old tape of 107364 Hz, whatever the stream holds.
      {std::string("\x64\xa3\x01\0", 4), ""},
      {std::string("\x64\xa3\x01\0\0\0\0\0\0\0\0\x01", 12), ""},
      {std::string("\x64\xa3\x01\0\x0f\x0f\x0f\x0f\x0f\x0f\x0f\x0f", 12), ""},
      {std::string("\x64\xa3\x01\0\xf0\xf0\x0f\x0f\0\0\0\x01", 12), ""},
      {std::string("\xff\xff\xff\x7f", 4), ""},
      {"TAPE\x01\0", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sound_container(head_of(c.head)), c.name) << c.head;
}

}  // namespace
}  // namespace audio
