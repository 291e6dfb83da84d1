/*
 * Builds the HTML page around an already drawn SVG. The page holds a style block, a readout box,
 * the picture inline, a hint, a table of the input's facts, and a script. The script first sets a
 * `view` object, holding the pulse map's frame, the stretch in microseconds and the rate, and then
 * runs kScript, which reads it. kScript zooms by giving every g.timed group a translate-and-scale
 * transform and by redrawing the ticks inside each g.time-axis group from its data-top and
 * data-bottom. Because the script comes after the picture, the picture's elements already exist
 * when it runs.
 */
#include "reelview/page.h"

#include "reelview/svg.h"

namespace reelview {

namespace {

const char kStyle[] = R"(
body { margin: 0; font-family: sans-serif; font-size: 13px; color: #222; background: #fff; }
#picture { display: block; }
#picture text { user-select: none; }
#readout { position: fixed; top: 8px; right: 12px; padding: 4px 8px; background: #ffffffe0;
  border: 1px solid #ccc; font-variant-numeric: tabular-nums; min-width: 18em; }
#facts { margin: 8px 70px 24px; border-collapse: collapse; }
#facts th { text-align: left; padding: 1px 16px 1px 0; font-weight: normal; color: #666; }
#facts td { font-family: monospace; }
p.hint { margin: 4px 70px; color: #666; }
#picture path.block { cursor: pointer; }
)";

// The script: zoom by dragging over the pulse map or by clicking a block's
// mark, a readout under the pointer. `view` holds the map's frame and the
// stretch.
const char kScript[] = R"(
(function () {
  'use strict';
  var svg = document.getElementById('picture');
  var readout = document.getElementById('readout');
  var NS = 'http://www.w3.org/2000/svg';
  var plot = view.right - view.left;
  var t0 = view.from, t1 = view.to;
  var steps = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1e3, 2e3, 5e3, 1e4, 2e4, 5e4, 1e5, 2e5,
    5e5, 1e6, 2e6, 5e6, 1e7, 15e6, 3e7, 6e7, 12e7, 3e8, 6e8, 9e8, 18e8, 36e8, 72e8, 18e9,
    36e9, 72e9];
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function timeText(us, decimals) {
    var s = Math.floor(us / 1e6);
    var text = Math.floor(s / 60) + ':' + two(s % 60);
    if (decimals > 0) {
      var f = String(Math.floor(us % 1e6));
      while (f.length < 6) f = '0' + f;
      text += '.' + f.slice(0, decimals);
    }
    return text;
  }
  function lengthText(samples) {
    var us = samples * 1e6 / view.rate;
    if (us < 100) return us.toFixed(1) + ' \u00b5s';
    if (us < 10000) return Math.round(us) + ' \u00b5s';
    if (us < 1e7) return (us / 1000).toFixed(1) + ' ms';
    return (us / 1e6).toFixed(2) + ' s';
  }
  function point(event) {
    var r = svg.getBoundingClientRect();
    return { x: (event.clientX - r.left) * svg.width.baseVal.value / r.width,
             y: (event.clientY - r.top) * svg.height.baseVal.value / r.height };
  }
  function timeAt(x) { return t0 + (x - view.left) * (t1 - t0) / plot; }
  function redrawAxes() {
    var span = t1 - t0, ticks = Math.max(1, Math.floor(plot / 110)), i;
    var last = steps[steps.length - 1];
    var step = (Math.floor(span / ticks / last) + 1) * last;
    for (i = 0; i < steps.length; ++i) {
      if (span / steps[i] <= ticks) { step = steps[i]; break; }
    }
    var decimals = 0;
    for (var unit = 1e6; decimals < 6 && step % unit !== 0; unit /= 10) ++decimals;
    var axes = svg.querySelectorAll('g.time-axis');
    for (i = 0; i < axes.length; ++i) {
      var axis = axes[i];
      var top = Number(axis.getAttribute('data-top'));
      var bottom = Number(axis.getAttribute('data-bottom'));
      while (axis.firstChild) axis.removeChild(axis.firstChild);
      var d = '';
      for (var t = Math.ceil(t0 / step) * step; t <= t1; t += step) {
        var x = Math.round(view.left + (t - t0) * plot / span);
        d += 'M' + x + ' ' + top + 'V' + (bottom + 4);
        var label = document.createElementNS(NS, 'text');
        label.setAttribute('x', x);
        label.setAttribute('y', bottom + 16);
        label.setAttribute('text-anchor', 'middle');
        label.textContent = timeText(t, decimals);
        axis.appendChild(label);
      }
      var grid = document.createElementNS(NS, 'path');
      grid.setAttribute('d', d);
      grid.setAttribute('stroke', '#e4e4e4');
      grid.setAttribute('fill', 'none');
      axis.insertBefore(grid, axis.firstChild);
    }
  }
  function zoom(from, to) {
    t0 = Math.max(view.from, Math.min(from, to));
    t1 = Math.min(view.to, Math.max(from, to));
    if (t1 - t0 < 1) t1 = t0 + 1;
    var k = (view.to - view.from) / (t1 - t0);
    var offset = (t0 - view.from) * plot / (view.to - view.from);
    var tx = view.left - k * (view.left + offset);
    var timed = svg.querySelectorAll('g.timed');
    for (var i = 0; i < timed.length; ++i) {
      timed[i].setAttribute('transform', 'translate(' + tx + ' 0) scale(' + k + ' 1)');
    }
    redrawAxes();
  }
  function inMap(p) {
    return p.x >= view.left && p.x <= view.right && p.y >= view.top && p.y <= view.bottom;
  }
  var start = null, band = null;
  svg.addEventListener('mousedown', function (event) {
    var p = point(event);
    if (!inMap(p) || event.button !== 0) return;
    event.preventDefault();
    start = p.x;
    band = document.createElementNS(NS, 'rect');
    band.setAttribute('y', view.top);
    band.setAttribute('height', view.bottom - view.top);
    band.setAttribute('fill', '#f1c40f');
    band.setAttribute('fill-opacity', '0.3');
    band.setAttribute('x', start);
    band.setAttribute('width', 0);
    svg.appendChild(band);
  });
  window.addEventListener('mousemove', function (event) {
    var p = point(event);
    if (band !== null) {
      var x = Math.max(view.left, Math.min(view.right, p.x));
      band.setAttribute('x', Math.min(start, x));
      band.setAttribute('width', Math.abs(x - start));
    }
    if (inMap(p)) {
      var octave = view.lo + (view.bottom - p.y) * (view.hi - view.lo) / (view.bottom - view.top);
      var samples = Math.pow(2, octave);
      readout.textContent = 'time ' + timeText(timeAt(p.x), 3) + ', pulse ' +
          samples.toFixed(samples < 100 ? 1 : 0) + ' samples (' + lengthText(samples) + ')';
    }
  });
  window.addEventListener('mouseup', function (event) {
    if (band === null) return;
    var x = Math.max(view.left, Math.min(view.right, point(event).x));
    svg.removeChild(band);
    band = null;
    if (Math.abs(x - start) >= 4) zoom(timeAt(start), timeAt(x));
  });
  svg.addEventListener('click', function (event) {
    var mark = event.target.closest('path.block');
    if (mark !== null) {
      zoom(Number(mark.getAttribute('data-from')), Number(mark.getAttribute('data-to')));
    }
  });
  svg.addEventListener('dblclick', function () { zoom(view.from, view.to); });
  document.addEventListener('keydown', function (event) {
    if (event.key === 'Escape') zoom(view.from, view.to);
  });
})();
)";

}  // namespace

std::string page_html(const std::string& title, const std::string& svg,
                      const std::vector<fact>& facts, const map_frame& frame, std::int64_t from_us,
                      std::int64_t to_us, std::int64_t rate) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>" + escape(title) + " - reelview</title>\n<style>" + kStyle + "</style>\n";
  // The script replaces this text with the time and pulse length under the pointer when it moves
  // over the map.
  page += "</head>\n<body>\n<div id=\"readout\">drag over the pulse map to zoom</div>\n";
  // The picture goes in as it is, unescaped. The script finds it by the id picture, which the SVG
  // itself must carry.
  page += svg;
  page +=
      "<p class=\"hint\">Drag over the pulse map to zoom into that stretch, or click a block's "
      "mark to zoom into that block; double-click or Escape shows the whole stretch again.</p>\n";
  page += "<table id=\"facts\">\n";
  // Both the name and the value of each fact pass through escape before they go into the markup.
  for (const auto& [what, value] : facts) {
    page += "<tr><th>" + escape(what) + "</th><td>" + escape(value) + "</td></tr>\n";
  }
  // The script's arithmetic rests on these values matching the drawn picture. For example, with a
  // 1600 px picture (plot 1460 px) showing 0 to 10 s, zooming into 2 to 4 s gives scale k = 5,
  // offset 292 and translate 70 - 5*(70+292) = -1740, so the old x 362 lands on the left edge at
  // 70. The axes then get floor(1460/110) = 13 ticks at most, and 10 s / 1 s = 10 picks a 1 s step
  // with no decimals.
  page += "</table>\n<script>\nvar view = {left: " + num(frame.left) +
          ", right: " + num(frame.right) + ", top: " + num(frame.top) +
          ", bottom: " + num(frame.bottom) + ", lo: " + num(frame.lo) + ", hi: " + num(frame.hi) +
          ", from: " + num(from_us) + ", to: " + num(to_us) + ", rate: " + num(rate) + "};\n";
  // kScript must follow the view object it reads. In the readout, the pointer at the map's bottom
  // reads 2^lo samples and at its top 2^hi. A drag shorter than 4 px does not zoom, so a plain
  // click leaves the view as it is.
  page += kScript;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace reelview
