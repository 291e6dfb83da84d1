// Fuzz target: reelview's pulse statistics and picture on any stream, and
// its reading of times on any text.
//
// Input: byte 0 picks the columns (1 to 64) and the bit order, byte 1 the
// pieces the stream is fed in, byte 2 how many samples of the last byte
// count (0 to 7); the rest is the stream. Checks the counts against a walk
// over the samples one at a time: every pulse counted once in the column
// its first sample lies in, by its exact length; the pauses' samples; and
// that the picture is drawn whole. The same bytes read as text must parse
// as a time only in the documented forms, and a time printed with six
// decimals reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/byte_stream.h"
#include "reelview/draw.h"
#include "reelview/pulses.h"
#include "reelview/time_text.h"

using fuzz::fail;

namespace {

void check_time(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto t = reelview::parse_time(text);
  if (!t) return;
  // Only digits, colons and one dot.
  for (const char c : text) {
    if ((c < '0' || c > '9') && c != ':' && c != '.') fail("a time with another character");
  }
  if (reelview::parse_time(reelview::format_time(*t, 6)) != *t) fail("a time does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_time(data, size);
  if (size < 3) return 0;
  const int columns = 1 + data[0] % 64;
  const auto order =
      (data[0] & 0x80) != 0 ? tapeimage::bit_order::lsb_first : tapeimage::bit_order::msb_first;
  const std::size_t piece = 1 + data[1] % 17;
  const unsigned tail = data[2] % 8;
  const std::uint8_t* stream = data + 3;
  const std::size_t bytes = size - 3;
  if (bytes == 0 && tail > 0) return 0;
  const std::size_t whole = tail > 0 ? bytes - 1 : bytes;
  const std::uint64_t samples = whole * 8 + tail;
  if (samples == 0) return 0;
  const std::uint64_t pause = 1 + data[1] % 40;

  reelview::pulse_stats stats(samples, columns, pause);
  for (std::size_t at = 0; at < whole; at += piece) {
    stats.bytes({stream + at, std::min(piece, whole - at)}, order);
  }
  if (tail > 0) stats.bits(stream[whole], 0, tail, order);
  stats.finish();

  // The walk.
  std::vector<int> level(samples);
  for (std::uint64_t s = 0; s < samples; ++s) {
    level[s] =
        static_cast<int>(tapeimage::sample_of(stream[s / 8], static_cast<unsigned>(s % 8), order));
  }
  std::vector<std::uint64_t> pulses(static_cast<std::size_t>(columns));
  std::vector<std::uint64_t> paused(static_cast<std::size_t>(columns));
  std::vector<std::uint64_t> exact(2 * 4096);
  auto column_of = [&](std::uint64_t s) {
    return static_cast<std::size_t>(s * static_cast<std::uint64_t>(columns) / samples);
  };
  std::uint64_t start = 0;
  for (std::uint64_t s = 1; s <= samples; ++s) {
    if (s < samples && level[s] == level[start]) continue;
    const std::uint64_t length = s - start;
    ++pulses[column_of(start)];
    if (length < 4096) ++exact[static_cast<std::size_t>(level[start]) * 4096 + length];
    if (length >= pause) {
      for (std::uint64_t k = start; k < s; ++k) ++paused[column_of(k)];
    }
    start = s;
  }
  for (int c = 0; c < columns; ++c) {
    const auto i = static_cast<std::size_t>(c);
    if (stats.pulses(c) != pulses[i]) fail("pulses of a column");
    if (stats.paused(c) != paused[i]) fail("paused samples of a column");
    std::uint64_t cells = 0;
    for (int b = 0; b < reelview::length_bins; ++b) cells += stats.cell(c, b);
    if (cells != pulses[i]) fail("cells of a column");
  }
  for (unsigned l = 0; l < 2; ++l) {
    for (std::uint64_t n = 1; n < 4096; ++n) {
      if (stats.exact(l, n) != exact[l * 4096 + n]) fail("exact count");
    }
  }

  reelview::view_input view;
  view.title = std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
  view.rate = 1 + data[1];
  view.to_us = static_cast<std::int64_t>(samples) * 1000000 / view.rate + 1;
  view.width = reelview::min_width;
  view.pulses = &stats;
  const std::string svg = reelview::draw_svg(view);
  if (svg.rfind("<?xml", 0) != 0 || svg.size() < 7 ||
      svg.compare(svg.size() - 7, 7, "</svg>\n") != 0) {
    fail("the picture is not whole");
  }
  return 0;
}
