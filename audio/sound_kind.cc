#include "audio/sound_kind.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace audio {

namespace {

// A signature and the name the container is given by.
struct signature {
  std::string_view bytes;
  std::string_view name;
};

using namespace std::string_view_literals;

constexpr signature kSignatures[] = {
    {"RIFF"sv, "RIFF"sv},
    {"RIFX"sv, "RIFX"sv},
    {"RF64"sv, "RF64"sv},
    {"BW64"sv, "BW64"sv},
    {"riff"sv, "W64"sv},
    {"FORM"sv, "FORM"sv},
    {".snd"sv, "AU"sv},
    {"dns."sv, "AU"sv},
    {"caff"sv, "CAF"sv},
    {"fLaC"sv, "fLaC"sv},
    {"OggS"sv, "OggS"sv},
    {"2BIT"sv, "AVR"sv},
    {" paf"sv, "PAF"sv},
    {"fap "sv, "PAF"sv},
    {"PVF1"sv, "PVF"sv},
    {"\x00\x01\xa3\x64"sv, "IRCAM"sv},
    {"\x00\x02\xa3\x64"sv, "IRCAM"sv},
    {"\x00\x03\xa3\x64"sv, "IRCAM"sv},
    {"\x00\x04\xa3\x64"sv, "IRCAM"sv},
    {"ID3"sv, "MPEG"sv},
    {"NIST_1A"sv, "NIST"sv},
    {"MATLAB 5.0"sv, "MAT5"sv},
    {"ALawSoundFile**"sv, "WVE"sv},
    {"Creative Voice File"sv, "VOC"sv},
    {"Extended Instrument: "sv, "XI"sv},
};

// The 32 bits at `at` of `head`, most significant first (or last, `little`).
std::uint32_t word_at(std::span<const unsigned char> head, std::size_t at, bool little) {
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4; ++i) w = w << 8 | head[at + (little ? 3 - i : i)];
  return w;
}

// True if `head` holds an IRCAM header marked 64 a3 0n 00 (n 1 to 4) whose
// rate (a float) and channels (a whole number) make sense in one byte order.
bool ircam_marked(std::span<const unsigned char> head) {
  if (head.size() < 12 || head[0] != 0x64 || head[1] != 0xa3 || head[2] < 1 || head[2] > 4 ||
      head[3] != 0) {
    return false;
  }
  for (const bool little : {false, true}) {
    const auto rate = std::bit_cast<float>(word_at(head, 4, little));
    const std::uint32_t channels = word_at(head, 8, little);
    if (rate >= 1 && rate <= 1e7f && rate == std::floor(rate) && channels >= 1 &&
        channels <= 1024) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view sound_container(std::span<const unsigned char> head) {
  if (ircam_marked(head)) return "IRCAM";
  for (const signature& s : kSignatures) {
    if (head.size() >= s.bytes.size() &&
        std::equal(s.bytes.begin(), s.bytes.end(), head.begin(),
                   [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; })) {
      return s.name;
    }
  }
  return "";
}

}  // namespace audio
