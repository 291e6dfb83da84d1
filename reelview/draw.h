// The picture: three views stacked, and above them, for a stretch given
// with --from and --to, the signal itself. Every view spans the same plot
// columns, from x = 70 to x = width - 70:
//
//   signal     (a stretch only) 160 px: a tape's level, or a recording's
//              working signal, thresholds, decided level and edges
//   overview   80 px: pulses per column (bars), pauses shaded, and the
//              blocks the loaders found as bands along its top (green where
//              a block loads, red where it fails), each titled
//   pulse map  320 px: pulse length (log axis) against time, cells shaded by
//              how many pulses they hold
//   histogram  200 px: pulses per length bin, high pulses above the middle
//              line and low ones below, the peaks labelled
//
// A view begins with its title 14 px below the view's top, its plot 22 px
// below the top, and the next view 34 px below the plot; the first view's
// top is 60. Lengths run on a log axis from 2^lo to 2^hi samples, lo and hi
// the octaves of the shortest and longest pulse (hi - lo >= 1). The same
// input gives the same bytes on every platform.
#ifndef REELVIEW_DRAW_H_
#define REELVIEW_DRAW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "reelview/block_marks.h"
#include "reelview/pulses.h"
#include "reelview/trace.h"

namespace reelview {

// The geometry of the views, for the picture and for the page's script.
inline constexpr int plot_left = 70;
inline constexpr int plot_margin_right = 70;
inline constexpr int first_view_top = 60;
inline constexpr int signal_height = 160;
inline constexpr int overview_height = 80;
inline constexpr int map_height = 320;
inline constexpr int histogram_height = 200;
inline constexpr int default_width = 1600;
inline constexpr int min_width = 400;
inline constexpr int max_width = 20000;

// Columns of the overview and the map for a picture `width` px wide: one
// every two pixels of the plot.
int map_columns(int width);

// What the picture shows.
struct view_input {
  std::string title;                    // the input's name
  std::string summary;                  // one line of facts under it
  std::int64_t rate = 0;                // tape samples a second
  std::int64_t from_us = 0, to_us = 0;  // the stretch, in microseconds
  int width = default_width;
  const pulse_stats* pulses = nullptr;
  // A recording: its working signal's smallest and largest value per column
  // (full scale 2^23); empty for a tape.
  std::vector<std::int32_t> envelope_low, envelope_high;
  const trace* signal = nullptr;   // the stretch's own signal, or nullptr
  std::vector<block_mark> blocks;  // the blocks loaders found, marked on the overview
};

// Where the pulse map lies and what its axes span, for the page's script.
struct map_frame {
  int left = 0, right = 0, top = 0, bottom = 0;
  int lo = 0, hi = 1;  // octaves of the length axis
};

// The picture as SVG text, and where its pulse map is.
std::string draw_svg(const view_input& in, map_frame* frame = nullptr);

// A length of `samples` at `rate` Hz in readable units: "227 µs",
// "12.5 ms", "1.50 s".
std::string length_text(std::uint64_t samples, std::int64_t rate);

}  // namespace reelview

#endif  // REELVIEW_DRAW_H_
