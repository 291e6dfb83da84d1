// Telling a sound file from a tape image by its first bytes. Every
// container libsndfile reads that opens with a signature of its own is
// known here:
//
//   bytes  signature                       container
//   4      "RIFF" "RIFX" "RF64" "BW64"     WAV (little-, big-endian, 64-bit)
//   4      "riff" (a GUID's first bytes)   Sony Wave64 (W64)
//   4      "FORM"                          AIFF, AIFC, IFF 8SVX/16SV
//   4      ".snd" "dns."                   Sun/NeXT AU (big-, little-endian)
//   4      "caff"                          Apple CAF
//   4      "fLaC"                          FLAC
//   4      "OggS"                          Ogg (Vorbis, Opus, FLAC)
//   4      "2BIT"                          AVR
//   4      " paf" "fap "                   Ensoniq PARIS
//   4      "PVF1"                          Portable Voice Format
//   4      00 01..04 a3 64                 IRCAM (Berkeley/CARL), reversed mark
//   12     64 a3 01..04 00, a whole rate   IRCAM (Berkeley/CARL), as libsndfile
//          (float) and 1..1024 channels    writes it (these 4 bytes alone are
//                                          also old tapes of 107364 to
//                                          303972 Hz, so the rate and the
//                                          channels must make sense too)
//   3      "ID3"                           MPEG audio with an ID3 tag
//   7      "NIST_1A"                       NIST Sphere
//   10     "MATLAB 5.0"                    MAT5
//   15     "ALawSoundFile**"               Psion WVE
//   19     "Creative Voice File"           VOC
//   21     "Extended Instrument: "         FastTracker 2 XI
//
// Read as an old tape's header (a 32-bit little-endian rate), each of these
// but IRCAM's is a rate above 30 MHz, no tape's. Not known, as no signature
// marks them: headerless (RAW), HTK, MAT4, SD2, MIDI sample dumps, Akai MPC
// 2000 and MPEG without a tag.
#ifndef AUDIO_SOUND_KIND_H_
#define AUDIO_SOUND_KIND_H_

#include <span>
#include <string_view>

namespace audio {

// The container whose signature `head` (a file's first bytes, up to 40)
// begins with, as its signature or name ("RIFF", "AU", ...); "" if none.
std::string_view sound_container(std::span<const unsigned char> head);

}  // namespace audio

#endif  // AUDIO_SOUND_KIND_H_
