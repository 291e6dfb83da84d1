#!/usr/bin/env python3
"""reelview's pictures and page in a real browser (headless Chromium).

    browser_test.py REELVIEW

Makes its own tapes (from the layout's definition, not with the project's
code), has REELVIEW draw them, opens the SVG and the page in Chromium over
the DevTools protocol (--remote-debugging-pipe), takes screenshots and
checks their pixels against the documented geometry of the picture:

- a tape of pulses of exactly 10 and 20 samples shows two bands in the pulse
  map, at the heights its length axis gives those lengths;
- a half-second pause shows as a gap at its time, and as shading in the
  overview;
- the page logs no error, shows the time and length under the pointer, and
  a drag over the pulse map zooms into the stretch dragged;
- a click on a block's mark in the overview zooms into that block.

Exit status: 0 passed, 1 failed, 77 skipped (no Chromium; only when the
environment does not set TAPE_REQUIRE_BROWSER=1). Standard library only.
"""

import base64
import json
import math
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

RATE = 44100
WIDTH = 1600
# The documented geometry (reelview/draw.h): plots from x = 70 to
# width - 70; without a stretch, the overview's plot from y = 82 to 162 and
# the pulse map's from 218 to 538; with one, the signal view comes first
# and each view lies 216 px lower.
LEFT, RIGHT = 70, WIDTH - 70
OVERVIEW = (82, 162)
MAP = (218, 538)
HEIGHT = 828
# Chromium's own start and any single step may take this long.
TIMEOUT = 90

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


def old_tape(runs, rate=RATE):
    """An old-layout tape: the rate, little-endian, then the samples of
    `runs` ((level, length) pairs) eight to a byte, the first in the most
    significant bit."""
    bits = []
    for level, length in runs:
        bits.extend([level] * length)
    while len(bits) % 8:
        bits.append(bits[-1])
    data = bytearray()
    for i in range(0, len(bits), 8):
        byte = 0
        for bit in bits[i:i + 8]:
            byte = (byte << 1) | bit
        data.append(byte)
    return struct.pack("<i", rate) + bytes(data)


def pulses(seconds):
    """High and low pulses of 10 samples, then of 20, for `seconds`."""
    runs, n = [], 0
    while n < seconds * RATE:
        for level, length in ((1, 10), (0, 10), (1, 20), (0, 20)):
            runs.append((level, length))
            n += length
    return runs


def rom_block_runs(payload):
    """Half a second of silence, a ROM-scheme data block (its published
    timings in T-states of 3.5 MHz: a pilot of 3223 pulses of 2168 T, sync
    pulses of 667 and 735 T, each bit two pulses of 855 T for 0 or 1710 T
    for 1; flag 0xff, `payload`, their XOR), half a second of silence, as
    runs at RATE; and the block's start and end in seconds (its pilot's
    first edge, its last bit's last edge)."""
    block = [0xFF] + list(payload)
    check = 0
    for value in block:
        check ^= value
    block.append(check)
    lengths = [2168] * 3223 + [667, 735]
    for value in block:
        for i in range(7, -1, -1):
            lengths += [1710, 1710] if value >> i & 1 else [855, 855]
    start = 0.5
    runs, level, t, edge = [(0, RATE // 2)], 1, start, RATE // 2
    for length in lengths:
        t += length / 3.5e6
        sample = round(t * RATE)
        runs.append((level, sample - edge))
        edge, level = sample, 1 - level
    runs.append((level, RATE // 2))
    return runs, start, t


def decode_png(data):
    """The pixels of an 8-bit RGB or RGBA PNG as (width, height, rows of
    (r, g, b) tuples)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        tag = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and kind in (2, 6) and interlace == 0, "unexpected PNG format"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind_of_filter = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Browser:
    """Chromium over the DevTools protocol on a pipe: JSON messages ending in
    a zero byte, commands on its descriptor 3, answers on 4."""

    def __init__(self, chromium, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()

        def child_fds():
            # Copies first, so that neither end is overwritten by the other,
            # and inheritable, as the pipe's own descriptors are not.
            read_end, write_end = os.dup(to_chrome_r), os.dup(from_chrome_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--hide-scrollbars", "--mute-audio",
             "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            close_fds=False, preexec_fn=child_fds)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("Chromium did not answer in time")
            ready, _, _ = select.select([self.from_chrome], [], [], left)
            if ready:
                chunk = os.read(self.from_chrome, 1 << 20)
                if not chunk:
                    raise EOFError("Chromium ended")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + json.dumps(reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_for(self, method):
        deadline = time.monotonic() + TIMEOUT
        for i, event in enumerate(self.events):
            if event.get("method") == method:
                return self.events.pop(i)
        while True:
            event = self._read_message(deadline)
            if event.get("method") == method:
                return event
            self.events.append(event)

    def open(self, url, height):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.send(domain + ".enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.send("Page.navigate", {"url": url})
        self.wait_for("Page.loadEventFired")

    def screenshot(self):
        # Two frames, so that what the last events changed is painted.
        self.send("Runtime.evaluate", {
            "expression": "new Promise(r => requestAnimationFrame(() => "
                          "requestAnimationFrame(r)))", "awaitPromise": True})
        shot = self.send("Page.captureScreenshot", {"format": "png"})
        return decode_png(base64.b64decode(shot["data"]))

    def errors(self):
        found = []
        for event in self.events:
            method = event.get("method")
            params = event.get("params", {})
            if method == "Runtime.exceptionThrown":
                found.append(json.dumps(params.get("exceptionDetails", {}))[:300])
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append("console: " + json.dumps(params.get("args", []))[:300])
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
                found.append("log: " + params["entry"].get("text", ""))
        return found

    def mouse(self, kind, x, y, buttons):
        self.send("Input.dispatchMouseEvent",
                  {"type": kind, "x": x, "y": y, "button": "left", "buttons": buttons,
                   "clickCount": 1})

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except (OSError, EOFError, TimeoutError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_chrome)
        os.close(self.from_chrome)


def ink(pixel):
    """A pixel drawn on: darker than the grid lines (#e4e4e4) and the
    white."""
    return min(pixel) < 215


def bands(rows, x_from, x_to, y_from, y_to):
    """The rows from y_from to y_to - 1 with ink in every column from x_from
    to x_to - 1, as (first, last) runs."""
    inked = [y for y in range(y_from, y_to)
             if all(ink(rows[y][x]) for x in range(x_from, x_to, 7))]
    runs = []
    for y in inked:
        if runs and runs[-1][1] == y - 1:
            runs[-1][1] = y
        else:
            runs.append([y, y])
    return [tuple(r) for r in runs]


def inked_columns(rows, y_from, y_to, x_from, x_to):
    """The columns from x_from to x_to - 1 with ink in any row from y_from
    to y_to - 1."""
    return [x for x in range(x_from, x_to)
            if any(ink(rows[y][x]) for y in range(y_from, y_to))]


def length_y(length, lo, hi):
    """Where the map's log axis puts `length`: octaves lo to hi over the
    plot, the short end at the bottom."""
    top, bottom = MAP
    return bottom - (math.log2(length) - lo) * (bottom - top) / (hi - lo)


def time_x(seconds, total):
    return LEFT + seconds * (RIGHT - LEFT) / total


def check_bands_and_pause(rows, what):
    # 1 s of 10/20-sample pulses, a 0.5 s pause, 1 s of them again: the
    # shortest pulse is 10 samples (octave 3), the longest the pause with
    # the low pulse of 20 before it, 22070 samples (past octave 14).
    lo, hi = 3, 15
    y10, y20 = length_y(10, lo, hi), length_y(20, lo, hi)
    top, bottom = MAP
    for x_from, x_to in ((LEFT + 10, 640), (960, RIGHT - 10)):
        found = bands(rows, x_from, x_to, top + 2, bottom - 1)
        if check(len(found) == 2, "%s: two bands from x %d to %d, found %s" %
                 (what, x_from, x_to, found)):
            centres = sorted((a + b) / 2 for a, b in found)
            check(abs(centres[0] - y20) <= 2, "%s: the 20-sample band at y %.1f, the axis says "
                  "%.1f" % (what, centres[0], y20))
            check(abs(centres[1] - y10) <= 2, "%s: the 10-sample band at y %.1f, the axis says "
                  "%.1f" % (what, centres[1], y10))
    # The gap: no ink in the bands' rows from 1.0 s to 1.5 s.
    columns = inked_columns(rows, int(y20) - 3, int(y10) + 4, LEFT + 2, RIGHT - 1)
    gap = [x for x in range(LEFT + 2, RIGHT - 1) if x not in columns]
    check(gap and abs(gap[0] - time_x(1.0, 2.5)) <= 3 and abs(gap[-1] - time_x(1.5, 2.5)) <= 3
          and len(gap) == gap[-1] - gap[0] + 1,
          "%s: a gap in the bands from x %.0f to %.0f, found %s" %
          (what, time_x(1.0, 2.5), time_x(1.5, 2.5), (gap[:1], gap[-1:], len(gap))))
    # The overview shades the pause (#f6d9a4) and nothing else.
    middle = (OVERVIEW[0] + OVERVIEW[1]) // 2
    shaded = [x for x in range(LEFT + 2, RIGHT - 1)
              if rows[middle][x][2] < 200 and rows[middle][x][0] > 230]
    check(shaded and abs(shaded[0] - time_x(1.0, 2.5)) <= 3
          and abs(shaded[-1] - time_x(1.5, 2.5)) <= 3,
          "%s: the overview shades x %.0f to %.0f, found %s" %
          (what, time_x(1.0, 2.5), time_x(1.5, 2.5), (shaded[:1], shaded[-1:])))


def main():
    if len(sys.argv) != 2:
        print("usage: browser_test.py REELVIEW", file=sys.stderr)
        return 2
    reelview = os.path.abspath(sys.argv[1])
    chromium = os.environ.get("TAPE_CHROMIUM") or shutil.which("chromium") or \
        shutil.which("chromium-browser")
    if not chromium:
        why = "no Chromium (Debian package chromium) to run the browser tests with"
        if os.environ.get("TAPE_REQUIRE_BROWSER") == "1":
            print("FAILED: " + why + ", and TAPE_REQUIRE_BROWSER=1", flush=True)
            return 1
        print("SKIPPED: " + why, flush=True)
        return 77

    with tempfile.TemporaryDirectory() as folder:
        tape = os.path.join(folder, "bands.tap")
        with open(tape, "wb") as f:
            f.write(old_tape(pulses(1.0) + [(0, RATE // 2)] + pulses(1.0)))
        for output in ("bands.svg", "bands.html"):
            run = subprocess.run([reelview, "-q", "bands.tap", output], cwd=folder,
                                 capture_output=True, timeout=TIMEOUT)
            if not check(run.returncode == 0 and run.stdout == b"" and run.stderr == b"",
                         "reelview %s: exit %d, %r %r" % (output, run.returncode, run.stdout,
                                                          run.stderr)):
                return 1

        runs, block_start, block_end = rom_block_runs(range(20))
        with open(os.path.join(folder, "block.tap"), "wb") as f:
            f.write(old_tape(runs))
        run = subprocess.run([reelview, "-q", "block.tap", "block.html"], cwd=folder,
                             capture_output=True, timeout=TIMEOUT)
        if not check(run.returncode == 0, "reelview block.html: exit %d, %r" %
                     (run.returncode, run.stderr)):
            return 1

        browser = Browser(chromium, os.path.join(folder, "profile"))
        try:
            browser.open("file://" + os.path.join(folder, "bands.svg"), HEIGHT)
            width, height, rows = browser.screenshot()
            check((width, height) == (WIDTH, HEIGHT), "the picture's screenshot is %dx%d" %
                  (width, height))
            check_bands_and_pause(rows, "SVG")
            check(not browser.errors(), "the SVG logs no error: %s" % browser.errors())

            browser.events.clear()
            browser.open("file://" + os.path.join(folder, "bands.html"), HEIGHT + 300)
            _, _, rows = browser.screenshot()
            check_bands_and_pause(rows, "page")
            # The pointer over the map at 0.5 s on the 10-sample band.
            y10 = length_y(10, 3, 15)
            browser.mouse("mouseMoved", time_x(0.5, 2.5), y10, 0)
            text = browser.send("Runtime.evaluate", {
                "expression": "document.getElementById('readout').textContent",
                "returnByValue": True})["result"]["value"]
            check(text.startswith("time 0:00.50") and " pulse 10." in text and "(22" in text,
                  "the readout shows the time and length under the pointer: %r" % text)
            # Drag over the pause, from 1.0 s to 1.5 s.
            y = (MAP[0] + MAP[1]) // 2
            x0, x1 = time_x(1.0, 2.5), time_x(1.5, 2.5)
            browser.mouse("mousePressed", x0, y, 1)
            for step in range(1, 11):
                browser.mouse("mouseMoved", x0 + (x1 - x0) * step / 10, y, 1)
            browser.mouse("mouseReleased", x1, y, 0)
            _, _, rows = browser.screenshot()
            # The pause now fills the plot: the bands' rows are empty but for
            # a few pixels at either end.
            columns = inked_columns(rows, int(length_y(20, 3, 15)) - 3, int(y10) + 4,
                                    LEFT + 2, RIGHT - 1)
            check(columns and all(x < LEFT + 12 or x > RIGHT - 12 for x in columns),
                  "after the drag the pause fills the map: inked columns %s" %
                  (columns[:5] + ["..."] + columns[-5:]))
            axis = browser.send("Runtime.evaluate", {
                "expression": "Array.from(document.querySelectorAll('#map g.time-axis text'))"
                              ".map(t => t.textContent).join(' ')",
                "returnByValue": True})["result"]["value"]
            labels = axis.split()
            check(len(labels) >= 5 and all("0:01.00" <= t <= "0:01.50" for t in labels),
                  "after the drag the time axis runs from 1.0 s to 1.5 s: %r" % axis)
            check(not browser.errors(), "the page logs no error: %s" % browser.errors())

            # A click on a block's mark (8 px along the overview's top)
            # zooms into that block.
            browser.events.clear()
            browser.open("file://" + os.path.join(folder, "block.html"), HEIGHT + 300)
            total = block_end + 0.5
            x = time_x((block_start + block_end) / 2, total)
            browser.mouse("mousePressed", x, OVERVIEW[0] + 5, 1)
            browser.mouse("mouseReleased", x, OVERVIEW[0] + 5, 0)
            axis = browser.send("Runtime.evaluate", {
                "expression": "Array.from(document.querySelectorAll('#map g.time-axis text'))"
                              ".map(t => t.textContent).join(' ')",
                "returnByValue": True})["result"]["value"]
            labels = axis.split()
            low = "0:%05.2f" % block_start
            high = "0:%05.2f" % (block_end + 0.01)
            check(len(labels) >= 5 and all(low <= t <= high for t in labels) and
                  labels[0] < "0:00.60" and labels[-1] > "0:02.50",
                  "after a click on the block's mark the time axis runs from %s to %s: %r" %
                  (low, high, axis))
            check(not browser.errors(), "the block's page logs no error: %s" % browser.errors())
        finally:
            browser.close()

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all browser checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
