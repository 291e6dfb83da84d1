// Writes the test deck's worn cassette as a 16-bit mono WAV at 44100 Hz:
// a tape-like stream (decode/deck_testutil.h: lead of silence, blocks of
// pilot, sync and data, pauses) played through a deck with hiss at 20 dB
// signal-to-noise, a level drifting by 6 dB, 0.5% wow and flutter, a DC
// offset and inverted polarity. The README's picture is reelview's drawing
// of it:
//
//   build/dev/reelview/worn_cassette worn.wav && reelview worn.wav
#include <cstdint>
#include <cstdio>
#include <string>

#include "decode/deck_testutil.h"

namespace {

// `v` as `n` bytes, least significant first.
std::string le(std::uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xffu);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: worn_cassette FILE.wav\n");
    return 2;
  }
  namespace deck = decode::deck;
  const deck::tape t = deck::tape_like(44100, 7, false, 0.5);
  deck::deck_settings d;
  d.snr_db = 20;
  d.drift_db = 6;
  d.wow = 0.005;
  d.dc = 0.05;
  d.invert = true;
  const auto samples = deck::to_int32(deck::record(t, d), 16);
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string wav = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                    le(44100, 4) + le(88200, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
  for (const std::int32_t v : samples) {
    wav += le(static_cast<std::uint32_t>(v) >> 16, 2);
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() ||
      std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
