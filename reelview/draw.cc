/*
 * Renders a tape's analysis as one SVG page: an optional signal view, then the overview with pause
 * shading and block bands, the pulse map and the length histogram, stacked top to bottom. draw_svg
 * sizes the page and defines the "plots" clip rectangle, then hands each view a canvas holding the
 * writer, the plot's left edge and width, and the input. All coordinates are integers from scale,
 * which rounds a*b/c in a wide type so products of long microsecond spans cannot overflow. Each
 * view puts what moves in time inside open_timed/close_timed and draws its axis outside that
 * group; draw_map also reports its frame through `out`.
 */
#include "reelview/draw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "cli/wide.h"
#include "reelview/peaks.h"
#include "reelview/svg.h"
#include "reelview/time_text.h"

namespace reelview {

namespace {

using cli::wide_signed;
using wide = cli::wide_unsigned;

// Shades of the map's cells, light to dark, by the magnitude of the count.
constexpr std::array<const char*, 8> kShades = {"#c6dbef", "#9ecae1", "#6baed6", "#4292c6",
                                                "#2171b5", "#08519c", "#08306b", "#041a40"};
constexpr const char* kAxis = "#444444";
constexpr const char* kGrid = "#e4e4e4";
constexpr const char* kPause = "#f6d9a4";
constexpr const char* kHigh = "#c0392b";
constexpr const char* kLow = "#2c6fbb";
constexpr const char* kPulses = "#333333";
constexpr const char* kLoads = "#2e8b57";
constexpr const char* kFails = "#e00000";
// Lines keep their width when the page stretches the time axis.
const svg_writer::attribute kThin{"vector-effect", "non-scaling-stroke"};

// Appends `parts` to *out one by one: path data is built so rather than
// by "M" + num(x) + ..., whose temporaries GCC 12 wrongly warns may
// overlap (-Wrestrict).
void append(std::string* out, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) *out += part;
}

// `parts` one after another.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  append(&text, parts);
  return text;
}

// Most bytes of the map's cells: with the rest of the picture well under
// 2 MB.
constexpr std::size_t kMapBudget = 1200000;

// Steps between time ticks, in microseconds.
constexpr std::array<std::int64_t, 35> kSteps = {
    1,         2,          5,          10,         20,          50,          100,
    200,       500,        1000,       2000,       5000,        10000,       20000,
    50000,     100000,     200000,     500000,     1000000,     2000000,     5000000,
    10000000,  15000000,   30000000,   60000000,   120000000,   300000000,   600000000,
    900000000, 1800000000, 3600000000, 7200000000, 18000000000, 36000000000, 72000000000};

// a * b / c rounded to the nearest, for c > 0.
std::int64_t scale(std::int64_t a, std::int64_t b, std::int64_t c) {
  // The product is taken in the wide signed type, so a*b may pass 64 bits; halves round away from
  // zero: scale(5, 1, 2) is (10+2)/4 = 3, and scale(-5, 1, 2) is -3.
  const wide_signed p = static_cast<wide_signed>(a) * b;
  const wide_signed q = p >= 0 ? (2 * p + c) / (2 * c) : -((-2 * p + c) / (2 * c));
  return static_cast<std::int64_t>(q);
}

// Everything the views share.
struct canvas {
  svg_writer svg;
  int left = plot_left;
  int right = 0;
  int plot = 0;  // width of the plots
  const view_input* in = nullptr;

  // At least 1, so time_x and the tick search never divide by zero when to_us is not past from_us.
  std::int64_t span() const { return std::max<std::int64_t>(1, in->to_us - in->from_us); }
  // x of time `us`.
  std::int64_t time_x(std::int64_t us) const {
    // For example, with from_us 0, to_us 1000000 and a plot of 1000 px, time 500000 lands 500 px
    // right of `left`.
    return left + scale(us - in->from_us, plot, span());
  }
};

// A view's title and the frame of its plot from `top` to `top + height`.
void frame(canvas& c, int top, int height, const std::string& title) {
  c.svg.text("text", {{"x", num(c.left)}, {"y", num(top - 8)}, {"font-weight", "bold"}}, title);
  c.svg.empty("rect", {{"x", num(c.left)},
                       {"y", num(top)},
                       {"width", num(c.plot)},
                       {"height", num(height)},
                       {"fill", "none"},
                       {"stroke", kAxis}});
}

// The time ticks and labels under a plot whose bottom is `bottom`, and
// their grid lines up to `top`.
void time_axis(canvas& c, int top, int bottom) {
  const std::int64_t span = c.span();
  // The first step that leaves at least 110 px between ticks; past the
  // list, a whole number of its last step.
  const std::int64_t ticks = std::max(1, c.plot / 110);
  std::int64_t step = (span / ticks / kSteps.back() + 1) * kSteps.back();
  // Worked case: a plot of 1100 px allows 10 ticks; over a span of 2000000 the step 100000 gives
  // 20 and is passed over, while 200000 gives exactly 10 and is taken.
  for (const std::int64_t s : kSteps) {
    if (span / s <= ticks) {
      step = s;
      break;
    }
  }
  int decimals = 0;
  // One decimal for each tenfold step down from kMicro that still fails to divide `step`, at most
  // six, so the labels show exactly the digits that the ticks need.
  for (std::int64_t unit = kMicro; decimals < 6 && step % unit != 0; unit /= 10) ++decimals;
  std::string grid;
  c.svg.open("g", {{"class", "time-axis"}, {"data-top", num(top)}, {"data-bottom", num(bottom)}});
  // The first multiple of step at or after from_us: with from_us 1300 and step 500,
  // (1300+499)/500*500 is 1500.
  const std::int64_t first = (c.in->from_us + step - 1) / step * step;
  for (std::int64_t t = first; t <= c.in->to_us; t += step) {
    const std::int64_t x = c.time_x(t);
    // Each grid line runs 4 px past the plot's bottom, where it doubles as the tick mark; all of
    // them are collected into one path.
    append(&grid, {"M", num(x), " ", num(top), "V", num(bottom + 4)});
    c.svg.text("text", {{"x", num(x)}, {"y", num(bottom + 16)}, {"text-anchor", "middle"}},
               format_time(t, decimals));
  }
  c.svg.empty("path", {{"d", grid}, {"stroke", kGrid}, {"fill", "none"}});
  c.svg.close();
}

// Opens the group of what moves with the time axis when the page zooms,
// clipped to the plots; close_timed ends it.
void open_timed(canvas& c) {
  // The clip sits on the outer group and the "timed" class on the inner one, so a transform set on
  // the inner group leaves the clip rectangle in place.
  c.svg.open("g", {{"clip-path", "url(#plots)"}});
  c.svg.open("g", {{"class", "timed"}});
}
// Closes both groups opened by open_timed; each call must be paired with one.
void close_timed(canvas& c) {
  c.svg.close();
  c.svg.close();
}

// The length axis's octaves: from the shortest pulse's to past the longest's.
void octaves(const pulse_stats& p, int* lo, int* hi) {
  // With no pulses the axis spans octave 0 to 1, so hi - lo is never 0 in length_pos and bin_pos;
  // otherwise hi is at least lo + 1 and no higher than the number of octaves in the bins.
  if (p.total_pulses() == 0) {
    *lo = 0;
    *hi = 1;
    return;
  }
  *lo = p.shortest_octave();
  *hi = std::max(*lo + 1, p.longest_octave() + 1);
  *hi = std::min(*hi, length_bins / bins_per_octave);
}

// Lengths to mark on the length axis: 1, 2, 5 times powers of ten from 2^lo
// to 2^hi samples, or only the powers of ten when those are too many.
std::vector<std::uint64_t> length_ticks(int lo, int hi) {
  // Worked case: lo 3 and hi 10 give low 8 and high 1024; the values are 10, 20, 50, 100, 200, 500
  // and 1000, which is seven, so all are kept.
  std::vector<std::uint64_t> all, tens;
  const std::uint64_t low = std::uint64_t{1} << lo;
  const std::uint64_t high = std::uint64_t{1} << hi;
  for (std::uint64_t ten = 1; ten <= high; ten *= 10) {
    for (const std::uint64_t m : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{5}}) {
      const std::uint64_t v = ten * m;
      if (v < low || v > high) continue;
      all.push_back(v);
      if (m == 1) tens.push_back(v);
    }
    // Stops before ten * 10 would pass high, so `ten` never overflows.
    if (ten > high / 10) break;
  }
  return all.size() > 12 ? tens : all;
}

// The position of length `v` on an axis of `size` px from octave lo to hi,
// counted from the short end.
std::int64_t length_pos(std::uint64_t v, int lo, int hi, int size) {
  // The code takes log2_fixed's result in 65536ths of an octave, so 2^lo lands at 0 and 2^hi at
  // size.
  return scale(log2_fixed(v) - std::int64_t{lo} * 65536, size, std::int64_t{hi - lo} * 65536);
}

// The position of bin boundary `b` (in eighths of an octave) on such an axis.
std::int64_t bin_pos(int b, int lo, int hi, int size) {
  // Bin lo * bins_per_octave lands at 0 and bin hi * bins_per_octave at size.
  return scale(b - lo * bins_per_octave, size, std::int64_t{hi - lo} * bins_per_octave);
}

// Draws the signal view. With a working signal it shows the wave, both thresholds and the edge
// marks above a thin level strip; without one, the level strip alone fills the frame.
void draw_signal(canvas& c, int top) {
  const trace& t = *c.in->signal;
  const int h = signal_height;
  frame(c, top, h,
        t.with_signal() ? "Signal: working signal, thresholds, edges and level" : "Signal");
  std::string path;
  open_timed(c);
  if (t.with_signal()) {
    const int wave_top = top + 4;
    // The 44 px held back leave the bottom strip free for the level line, which starts 34 px above
    // the frame's bottom.
    const int wave_h = h - 44;
    const std::int64_t mid = wave_top + wave_h / 2;
    // At least 1 to keep the divisor positive; y maps +peak to the wave's top and -peak to its
    // bottom.
    const std::int64_t peak = std::max<std::int64_t>(1, t.peak());
    auto y = [&](std::int64_t v) { return mid - scale(v, wave_h / 2, peak); };
    std::string wave, lows, highs;
    for (int x = 0; x < t.pixels(); ++x) {
      // Columns holding no samples are skipped, and the next column's "L" joins straight across
      // them.
      if (t.levels(x) == 0) continue;
      const std::int64_t px = c.left + x;
      // Through the first, the extremes and the last value, so that the
      // line stays whole when a column holds one sample or none.
      const bool rising = t.last(x) >= t.first(x);
      // The vertical runs first, then one extreme, then the other extreme, then last, ordered by
      // `rising` so that the stroke ends at the column's last value without doubling back.
      append(&wave, {(wave.empty() ? "M" : "L"), num(px), " ", num(y(t.first(x))), "L", num(px),
                     " ", num(y(rising ? t.low(x) : t.high(x))), "L", num(px), " ",
                     num(y(rising ? t.high(x) : t.low(x))), "L", num(px), " ", num(y(t.last(x)))});
      append(&lows, {(lows.empty() ? "M" : "L"), num(px), " ", num(y(t.low_threshold(x)))});
      append(&highs, {(highs.empty() ? "M" : "L"), num(px), " ", num(y(t.high_threshold(x)))});
    }
    c.svg.empty("path", {{"d", cat({"M", num(c.left), " ", num(mid), "h", num(c.plot)})},
                         {"stroke", kGrid}});
    c.svg.empty("path", {{"d", wave}, {"stroke", kPulses}, {"fill", "none"}, kThin});
    c.svg.empty("path", {{"d", highs}, {"stroke", kHigh}, {"fill", "none"}, kThin});
    c.svg.empty("path", {{"d", lows}, {"stroke", kLow}, {"fill", "none"}, kThin});
    std::string edges;
    // When there are too many edges, none is drawn, but the path is still written, with empty
    // data.
    if (!t.too_many_edges()) {
      for (const std::int64_t e : t.edges()) {
        // An edge e is placed at e / kMicro of the plot's width.
        const std::int64_t x = c.left + scale(e, c.plot, kMicro);
        append(&edges, {"M", num(x), " ", num(wave_top), "V", num(top + h - 4)});
      }
    }
    c.svg.empty(
        "path",
        {{"d", edges}, {"stroke", "#27ae60"}, {"stroke-opacity", "0.6"}, {"fill", "none"}, kThin});
  }
  // The level: high at the top of its strip, low at the bottom.
  const int level_top = t.with_signal() ? top + h - 34 : top + 20;
  const int level_bottom = t.with_signal() ? top + h - 6 : top + h - 20;
  bool started = false;
  for (int x = 0; x < t.pixels(); ++x) {
    const std::uint8_t f = t.levels(x);
    if (f == 0) {
      // An empty column after the line has started carries it 1 px further at its last level;
      // before the start, nothing is drawn.
      if (started) path += "h1";
      continue;
    }
    const int first = (f & trace::starts_high) != 0 ? level_top : level_bottom;
    const int last = (f & trace::ends_high) != 0 ? level_top : level_bottom;
    const bool both = (f & trace::low_seen) != 0 && (f & trace::high_seen) != 0;
    if (!started) {
      append(&path, {"M", num(c.left + x), " ", num(first)});
      started = true;
    } else {
      // A vertical from the previous column's last level to this column's first level keeps the
      // line continuous.
      append(&path, {"V", num(first)});
    }
    // When a column saw both levels, it draws a spike to the other level and back, so a toggle
    // shorter than a pixel stays visible.
    if (both) {
      append(&path, {"V", num(first == level_top ? level_bottom : level_top), "V", num(first)});
    }
    path += "h1";
    // Leaves the pen at the column's last level, which the next column continues from.
    if (last != first) append(&path, {"V", num(last)});
  }
  c.svg.empty("path", {{"d", path}, {"stroke", kPulses}, {"fill", "none"}, kThin});
  close_timed(c);
  time_axis(c, top, top + h);
}

// Pauses shaded by their share of each column, in four steps.
void draw_pauses(canvas& c, int top, int height) {
  const pulse_stats& p = *c.in->pulses;
  std::array<std::string, 4> paths;
  // The share of column `col` in pauses, 0 to 3, or -1 for none.
  auto share = [&](int col) {
    // Share is paused * 4 / n, capped at 3: 30 of 100 gives 1, and all 100 of 100 gives 4, which
    // is capped to 3.
    const std::uint64_t n = p.column_start(col + 1) - p.column_start(col);
    if (n == 0 || p.paused(col) == 0) return -1;
    return static_cast<int>(std::min<std::uint64_t>(3, p.paused(col) * 4 / n));
  };
  // A run of adjacent columns with the same share becomes one rectangle; runs with no pause (-1)
  // draw nothing.
  for (int col = 0; col < p.columns();) {
    const int s = share(col);
    int end = col + 1;
    while (end < p.columns() && share(end) == s) ++end;
    if (s >= 0) {
      const std::int64_t x0 = c.left + scale(col, c.plot, p.columns());
      const std::int64_t x1 = c.left + scale(end, c.plot, p.columns());
      append(&paths[static_cast<std::size_t>(s)], {"M", num(x0), " ", num(top), "h", num(x1 - x0),
                                                   "v", num(height), "h", num(x0 - x1), "z"});
    }
    col = end;
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty()) continue;
    // One path for each share step, with fill-opacity (i+1)*25 written with two decimals, so
    // denser pauses are darker.
    c.svg.empty("path", {{"d", paths[i]},
                         {"fill", kPause},
                         {"fill-opacity", fixed(static_cast<std::int64_t>(i + 1) * 25, 2)}});
  }
}

// The blocks found, as bands 8 px high along the overview's top, each with
// its title (scheme, kind, length, name, outcome) and its span in
// microseconds of the tape (data-from, data-to: where the page zooms when
// the band is clicked): nothing at all when none was found.
void draw_blocks(canvas& c, int top) {
  const std::int64_t span = std::max<std::int64_t>(1, c.in->to_us - c.in->from_us);
  for (const block_mark& b : c.in->blocks) {
    // Clamps a time to the view, so a band that starts or ends outside it is cut at the plot's
    // edge.
    const auto us = [&](double seconds) {
      return std::clamp<std::int64_t>(std::llround(seconds * 1e6) - c.in->from_us, 0, span);
    };
    const std::int64_t x0 = c.left + scale(us(b.start), c.plot, span);
    // At least 1 px wide, so even a very short block shows.
    const std::int64_t x1 = std::max(x0 + 1, c.left + scale(us(b.end), c.plot, span));
    // Blocks lying wholly before or after the view are skipped.
    if (b.end * 1e6 < static_cast<double>(c.in->from_us) ||
        b.start * 1e6 > static_cast<double>(c.in->to_us)) {
      continue;
    }
    // Opened rather than empty so the path can hold its title element; data-from and data-to are
    // the clamped times, in absolute microseconds.
    c.svg.open(
        "path",
        {{"d", cat({"M", num(x0), " ", num(top + 1), "h", num(x1 - x0), "v8h", num(x0 - x1), "z"})},
         {"fill", b.ok() ? kLoads : kFails},
         {"class", b.ok() ? "block" : "block failed"},
         {"data-from", num(c.in->from_us + us(b.start))},
         {"data-to", num(c.in->from_us + us(b.end))}});
    // For example, scheme "X", kind "header", 17 bytes, name "A" and outcome ok give: X header, 17
    // bytes "A": ok.
    c.svg.text("title", {},
               b.scheme + " " + b.kind + ", " + std::to_string(b.bytes) + " bytes" +
                   (b.name.empty() ? "" : " \"" + b.name + "\"") + ": " + b.outcome);
    c.svg.close();
  }
}

// Draws the overview. With an envelope, each column becomes a band from its low value to its high
// value, scaled to the largest magnitude; otherwise each column gets a bar for its pulse count,
// scaled to the busiest column. Pauses lie beneath, and block bands are drawn last, on top.
void draw_overview(canvas& c, int top) {
  const pulse_stats& p = *c.in->pulses;
  const int h = overview_height;
  const bool sound = !c.in->envelope_low.empty();
  frame(c, top, h,
        sound ? "Overview: the working signal's envelope, pauses shaded"
              : "Overview: pulses per column, pauses shaded");
  open_timed(c);
  draw_pauses(c, top + 1, h - 2);
  std::string bars;
  if (sound) {
    // Starts at 1 so the scale divisor is positive even for silence.
    std::int64_t peak = 1;
    for (std::size_t i = 0; i < c.in->envelope_low.size(); ++i) {
      peak = std::max(
          {peak, -std::int64_t{c.in->envelope_low[i]}, std::int64_t{c.in->envelope_high[i]}});
    }
    const std::int64_t mid = top + h / 2;
    // A column reaches to the one before it, so that a stretch of few
    // samples draws a line, not dots.
    std::int64_t before_low = 0;
    // Low 0 above high -1 marks "no previous column", so the first band is not widened.
    std::int64_t before_high = -1;
    for (std::size_t i = 0; i < c.in->envelope_low.size(); ++i) {
      // A column whose low is above its high holds nothing; it is skipped without updating
      // before_*, so the next band joins the last non-empty one.
      if (c.in->envelope_low[i] > c.in->envelope_high[i]) continue;
      std::int64_t low = c.in->envelope_low[i];
      std::int64_t high = c.in->envelope_high[i];
      // Worked case: previous [10, 20] and current [30, 40] give low min(30, 20) = 20 and high
      // max(40, 10) = 40, so the bands touch.
      if (before_low <= before_high) {
        low = std::min(low, before_high);
        high = std::max(high, before_low);
      }
      before_low = c.in->envelope_low[i];
      before_high = c.in->envelope_high[i];
      const auto col = static_cast<std::int64_t>(i);
      const std::int64_t x0 = c.left + scale(col, c.plot, p.columns());
      const std::int64_t x1 = c.left + scale(col + 1, c.plot, p.columns());
      const std::int64_t y0 = mid - scale(high, h / 2 - 2, peak);
      const std::int64_t y1 = mid - scale(low, h / 2 - 2, peak);
      // Height is at least 1 px, so a flat column still draws a line.
      append(&bars, {"M", num(x0), " ", num(y0), "h", num(x1 - x0), "v",
                     num(std::max<std::int64_t>(1, y1 - y0)), "h", num(x0 - x1), "z"});
    }
  } else {
    // Bars grow up from the frame's bottom, and any column with pulses gets at least 1 px.
    std::uint64_t most = 1;
    for (int col = 0; col < p.columns(); ++col) most = std::max(most, p.pulses(col));
    for (int col = 0; col < p.columns(); ++col) {
      if (p.pulses(col) == 0) continue;
      const std::int64_t x0 = c.left + scale(col, c.plot, p.columns());
      const std::int64_t x1 = c.left + scale(col + 1, c.plot, p.columns());
      const std::int64_t bar = std::max<std::int64_t>(
          1,
          scale(static_cast<std::int64_t>(p.pulses(col)), h - 2, static_cast<std::int64_t>(most)));
      append(&bars, {"M", num(x0), " ", num(top + h - 1 - bar), "h", num(x1 - x0), "v", num(bar),
                     "h", num(x0 - x1), "z"});
    }
  }
  c.svg.empty("path", {{"d", bars}, {"fill", kPulses}});
  if (!c.in->blocks.empty()) draw_blocks(c, top);
  close_timed(c);
  time_axis(c, top, top + h);
}

// Each tick gets a grid line across the plot, with its sample count on the left and length_text's
// duration on the right; lengths grow upward from the frame's bottom.
void draw_length_labels_y(canvas& c, int top, int h, int lo, int hi) {
  std::string grid;
  for (const std::uint64_t v : length_ticks(lo, hi)) {
    const std::int64_t y = top + h - length_pos(v, lo, hi, h);
    append(&grid, {"M", num(c.left - 4), " ", num(y), "H", num(c.left + c.plot + 4)});
    c.svg.text("text", {{"x", num(c.left - 6)}, {"y", num(y + 4)}, {"text-anchor", "end"}},
               std::to_string(v));
    c.svg.text("text", {{"x", num(c.left + c.plot + 6)}, {"y", num(y + 4)}},
               length_text(v, c.in->rate));
  }
  c.svg.empty("path", {{"d", grid}, {"stroke", kGrid}, {"fill", "none"}});
}

void draw_map(canvas& c, int top, map_frame* out) {
  const pulse_stats& p = *c.in->pulses;
  const int h = map_height;
  int lo = 0;
  int hi = 1;
  octaves(p, &lo, &hi);
  frame(c, top, h, "Pulse map: pulse length (samples left, time right) against time");
  draw_length_labels_y(c, top, h, lo, hi);
  // Columns are drawn in groups of `group`, doubled until the cells fit
  // the budget: a picture of bounded size whatever the tape holds.
  std::array<std::string, kShades.size()> paths;
  // A pass with `group` columns per cell; if its cells exceed kMapBudget bytes, the pass is redone
  // with twice as many columns per group.
  for (int group = 1;; group *= 2) {
    const int groups = (p.columns() + group - 1) / group;
    auto count = [&](int g, int b) {
      std::uint64_t n = 0;
      // Sums the cells of the group's columns; the min keeps the last, partial group inside the
      // data.
      for (int col = g * group; col < std::min(p.columns(), (g + 1) * group); ++col) {
        n += p.cell(col, b);
      }
      return n;
    };
    std::uint64_t most = 0;
    for (int g = 0; g < groups; ++g) {
      for (int b = lo * bins_per_octave; b < hi * bins_per_octave; ++b) {
        most = std::max(most, count(g, b));
      }
    }
    // The shade is floor(log2 n) * 7 / most_bits, capped at 7. With most 1000, most_bits is 9: one
    // pulse gives 0, 32 pulses give 3 and 1000 give 7.
    const int most_bits = std::max(1, static_cast<int>(std::bit_width(most)) - 1);
    // The shade of `n` pulses, or -1 for none.
    auto shade_of = [&](std::uint64_t n) {
      if (n == 0) return -1;
      return std::min<int>(static_cast<int>(kShades.size()) - 1,
                           (static_cast<int>(std::bit_width(n)) - 1) * 7 / most_bits);
    };
    std::size_t size = 0;
    for (auto& path : paths) path.clear();
    // Stops adding bins as soon as the budget is passed, because that pass is then thrown away.
    for (int b = lo * bins_per_octave; b < hi * bins_per_octave && size <= kMapBudget; ++b) {
      const std::int64_t y0 = top + h - bin_pos(b + 1, lo, hi, h);
      const std::int64_t y1 = top + h - bin_pos(b, lo, hi, h);
      const std::int64_t cell_h = std::max<std::int64_t>(1, y1 - y0);
      int g = 0;
      // Adjacent groups of equal shade in a bin become one rectangle, in that shade's path.
      while (g < groups) {
        const int shade = shade_of(count(g, b));
        int end = g + 1;
        while (end < groups && shade_of(count(end, b)) == shade) ++end;
        if (shade >= 0) {
          const std::int64_t x0 =
              c.left + scale(std::min(p.columns(), g * group), c.plot, p.columns());
          const std::int64_t x1 =
              c.left + scale(std::min(p.columns(), end * group), c.plot, p.columns());
          std::string& path = paths[static_cast<std::size_t>(shade)];
          const std::size_t before = path.size();
          append(&path, {"M", num(x0), " ", num(y0), "h", num(x1 - x0), "v", num(cell_h), "h",
                         num(x0 - x1), "z"});
          // Only bytes added to the cell paths count toward the budget.
          size += path.size() - before;
        }
        g = end;
      }
    }
    // The loop ends when the cells fit, or when a single group already spans every column.
    if (size <= kMapBudget || groups == 1) break;
  }
  open_timed(c);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i].empty()) c.svg.empty("path", {{"d", paths[i]}, {"fill", kShades[i]}});
  }
  close_timed(c);
  time_axis(c, top, top + h);
  // Reports the map's plot rectangle and its octave range.
  if (out != nullptr) *out = {c.left, c.left + c.plot, top, top + h, lo, hi};
}

// Draws the histogram: high pulses as bars above the middle line, low pulses below it. Both are
// scaled to the fullest bin of either level over all bins, including bins outside the shown
// octaves.
void draw_histogram(canvas& c, int top) {
  const pulse_stats& p = *c.in->pulses;
  const int h = histogram_height;
  int lo = 0;
  int hi = 1;
  octaves(p, &lo, &hi);
  frame(c, top, h, "Pulse lengths: high pulses above the line, low pulses below");
  const int mid = top + h / 2;
  // The 14 px held back in each half leave room for the peak labels.
  const int half = h / 2 - 14;
  std::uint64_t most = 1;
  for (unsigned level = 0; level < 2; ++level) {
    for (int b = 0; b < length_bins; ++b) most = std::max(most, p.level_bin(level, b));
  }
  std::string grid;
  for (const std::uint64_t v : length_ticks(lo, hi)) {
    const std::int64_t x = c.left + length_pos(v, lo, hi, c.plot);
    append(&grid, {"M", num(x), " ", num(top), "V", num(top + h + 4)});
    c.svg.text("text", {{"x", num(x)}, {"y", num(top + h + 16)}, {"text-anchor", "middle"}},
               std::to_string(v) + " \xc2\xb7 " + length_text(v, c.in->rate));
  }
  c.svg.empty("path", {{"d", grid}, {"stroke", kGrid}, {"fill", "none"}});
  c.svg.empty("path",
              {{"d", cat({"M", num(c.left), " ", num(mid), "h", num(c.plot)})}, {"stroke", kAxis}});
  for (unsigned level = 0; level < 2; ++level) {
    std::string bars;
    for (int b = lo * bins_per_octave; b < hi * bins_per_octave; ++b) {
      const std::uint64_t n = p.level_bin(level, b);
      if (n == 0) continue;
      const std::int64_t x0 = c.left + bin_pos(b, lo, hi, c.plot);
      const std::int64_t x1 = std::max(x0 + 1, c.left + bin_pos(b + 1, lo, hi, c.plot));
      const std::int64_t bar = std::max<std::int64_t>(
          1, scale(static_cast<std::int64_t>(n), half, static_cast<std::int64_t>(most)));
      // Level 1 is high and grows up from the middle line; level 0 grows down.
      const std::int64_t y0 = level == 1 ? mid - bar : mid;
      append(&bars, {"M", num(x0), " ", num(y0), "h", num(x1 - x0), "v", num(bar), "h",
                     num(x0 - x1), "z"});
    }
    c.svg.empty("path", {{"d", bars}, {"fill", level == 1 ? kHigh : kLow}});
    // Peaks outside the shown octaves get no label; the others are centred on their bin, just
    // beyond the bar's end.
    for (const peak& pk : find_peaks(p, level)) {
      if (pk.bin < lo * bins_per_octave || pk.bin >= hi * bins_per_octave) continue;
      const std::int64_t x =
          c.left + (bin_pos(pk.bin, lo, hi, c.plot) + bin_pos(pk.bin + 1, lo, hi, c.plot)) / 2;
      const std::int64_t bar = std::max<std::int64_t>(
          1, scale(static_cast<std::int64_t>(pk.count), half, static_cast<std::int64_t>(most)));
      const std::int64_t y = level == 1 ? mid - bar - 4 : mid + bar + 12;
      c.svg.text("text",
                 {{"x", num(x)}, {"y", num(y)}, {"text-anchor", "middle"}, {"class", "peak"}},
                 std::to_string(pk.length) + " (" + length_text(pk.length, c.in->rate) + ")");
    }
  }
}

}  // namespace

// One map column for each 2 px of plot width, and at least 1.
int map_columns(int width) { return std::max(1, (width - plot_left - plot_margin_right) / 2); }

std::string length_text(std::uint64_t samples, std::int64_t rate) {
  // A rate that is zero or negative gives "?" instead of dividing by zero.
  if (rate <= 0) return "?";
  const auto r = static_cast<wide>(rate);
  // Tenths of a microsecond, rounded.
  const wide tenths = (wide{samples} * 10000000u * 2 + r) / (2 * r);
  const auto t = static_cast<std::uint64_t>(tenths);
  // Below 100 µs the value has one decimal, below 10 ms it is whole µs, below 10 s it is ms with
  // one decimal, and beyond that seconds with two.
  if (t < 1000) return fixed(static_cast<std::int64_t>(t), 1) + " \xc2\xb5s";
  if (t < 100000) return std::to_string((t + 5) / 10) + " \xc2\xb5s";
  if (t < 100000000) return fixed(static_cast<std::int64_t>((t + 500) / 1000), 1) + " ms";
  return fixed(static_cast<std::int64_t>((t + 50000) / 100000), 2) + " s";
}

std::string draw_svg(const view_input& in, map_frame* out) {
  canvas c;
  c.in = &in;
  const int width = std::clamp(in.width, min_width, max_width);
  c.plot = width - plot_left - plot_margin_right;
  c.right = c.left + c.plot;
  int top = first_view_top;
  int height = top;
  // Each view takes its height plus 56 px, which is the 22 above for its title and the 34 below
  // for its labels, the same amounts that `next` advances by.
  if (in.signal != nullptr) height += signal_height + 56;
  height += overview_height + 56 + map_height + 56 + histogram_height + 56;

  c.svg.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  c.svg.open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                     {"width", num(width)},
                     {"height", num(height)},
                     {"viewBox", "0 0 " + num(width) + " " + num(height)},
                     {"font-family", "sans-serif"},
                     {"font-size", "12"},
                     {"id", "picture"}});
  // A white background, so the picture does not show as transparent.
  c.svg.empty("rect", {{"width", num(width)}, {"height", num(height)}, {"fill", "#ffffff"}});
  c.svg.open("defs");
  // The clip limits only x: it covers the plot's width over the page's full height, and open_timed
  // refers to it.
  c.svg.open("clipPath", {{"id", "plots"}});
  c.svg.empty("rect",
              {{"x", num(c.left)}, {"y", "0"}, {"width", num(c.plot)}, {"height", num(height)}});
  c.svg.close();
  c.svg.close();
  c.svg.text("text",
             {{"x", num(c.left)}, {"y", "24"}, {"font-size", "16"}, {"font-weight", "bold"}},
             in.title);
  c.svg.text("text", {{"x", num(c.left)}, {"y", "44"}}, in.summary);
  const auto next = [&](int h) { top += 22 + h + 34; };
  top += 22;
  if (in.signal != nullptr) {
    draw_signal(c, top);
    next(signal_height);
  }
  // The overview, map and histogram each sit in a group with an id; the signal view has none.
  c.svg.open("g", {{"id", "overview"}});
  draw_overview(c, top);
  c.svg.close();
  next(overview_height);
  c.svg.open("g", {{"id", "map"}});
  draw_map(c, top, out);
  c.svg.close();
  next(map_height);
  c.svg.open("g", {{"id", "histogram"}});
  draw_histogram(c, top);
  c.svg.close();
  // Closes the root svg element; take then returns the whole text.
  c.svg.close();
  return c.svg.take();
}

}  // namespace reelview
