// The picture's size stays bounded whatever the signal holds.
#include <gtest/gtest.h>

#include <string>

#include "reelview/draw.h"
#include "reelview/peaks.h"
#include "reelview/pulses.h"

namespace reelview {
namespace {

TEST(DrawSvg, StaysUnderTwoMegabytesForTheBusiestMap) {
  // Every cell of the map from length 1 to 2^30 holds 1 or 3 pulses, by
  // turns: no two neighbours make one shape.
  const int columns = map_columns(default_width);
  const std::uint64_t column_samples = std::uint64_t{1} << 36;
  const std::uint64_t samples = column_samples * static_cast<std::uint64_t>(columns);
  pulse_stats stats(samples, columns, 44100 * 10000);
  unsigned level = 0;
  for (int c = 0; c < columns; ++c) {
    std::uint64_t used = 0;
    for (int b = 0; b < 30 * bins_per_octave; ++b) {
      for (int k = 0; k < ((b + c) % 2 == 0 ? 1 : 3); ++k) {
        stats.run(level, bin_start(b));
        level ^= 1u;
        used += bin_start(b);
      }
    }
    stats.run(level, column_samples - used);
    level ^= 1u;
  }
  stats.finish();
  view_input view;
  view.title = "busy";
  view.rate = 44100;
  view.to_us = static_cast<std::int64_t>(samples / 44100 * 1000000);
  view.pulses = &stats;
  const std::string svg = draw_svg(view);
  EXPECT_LT(svg.size(), 2000000u) << svg.size();
  // The map is drawn still, in coarser columns.
  const std::size_t map = svg.find("<g id=\"map\">");
  ASSERT_NE(map, std::string::npos);
  const std::size_t cells = svg.find("<g class=\"timed\">\n", map);
  ASSERT_NE(cells, std::string::npos);
  EXPECT_EQ(svg.compare(cells + 18, 9, "<path d=\""), 0) << svg.substr(cells, 80);
}

}  // namespace
}  // namespace reelview
