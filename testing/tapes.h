// Tape images, a sound file and folder listings for the tests to build
// files from and compare files with. The files are made here from the
// layouts' byte offsets, not by the product's encoders, so a fault in those
// shows; the builders are checked against literal bytes in tapes_test.cc.
//
//   old layout: bytes 0-3 the rate (signed, little-endian), then the stream
//   new layout: "TAPE", name (22 bytes, zero-padded), protect (1), format (1),
//               frequency (4, signed), data size (4), position (4, signed),
//               all little-endian, then the stream
//   WAV, 16-bit mono PCM: "RIFF", 36 + the data's size (4), "WAVEfmt ",
//               16 (4), format 1 (2), channels 1 (2), rate (4), bytes a
//               second (4), 2 bytes a frame (2), 16 bits (2), "data", the
//               data's size (4), all little-endian, then the samples
#ifndef TESTING_TAPES_H_
#define TESTING_TAPES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tapeimage/new_header.h"

namespace tapetest {

// A new header as literal bytes: name "ABC", protect 1, format 2, 44100 Hz,
// data size 0x1000 bits, position 16.
extern const std::string kAbcHeader;

// A new tape image: the header's fields at their offsets, then `stream`. A
// name longer than 22 bytes is cut.
std::string new_tape(const tapeimage::tape_header& header, const std::string& stream);

// An old tape image: the rate, then `stream`.
std::string old_tape(std::int32_t rate, const std::string& stream);

// The 40 bytes that reelback writes over a new header: the old header for
// `frequency`, then 36 zero bytes.
std::string lead_in(std::int32_t frequency);

// A stream of `size` bytes that differ from their neighbours and from zero.
std::string patterned(std::size_t size);

// A 16-bit mono PCM WAV file of `rate` Hz, `frames` long: a square wave of
// 20-frame periods, 10 frames of -8000 then 10 of 8000.
std::string square_wav(std::uint32_t rate, std::uint32_t frames);

// The names of the entries in `dir`, in the order the system lists them.
std::vector<std::string> listing(const std::filesystem::path& dir);

}  // namespace tapetest

#endif  // TESTING_TAPES_H_
