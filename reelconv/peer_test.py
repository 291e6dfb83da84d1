#!/usr/bin/env python3
"""reelconv against readers and writers nobody here wrote: Debian's
fuse-emulator-utils (tape2pulses, tzxlist, tape2wav, tapeconv) and
mame-tools (castool), run as black boxes. Each file reelconv writes is read
back by them and the pulse lengths they report are compared with the
tape's, bit for bit (the lengths, not the level a file starts at); a TZX
that tapeconv writes is read by reelconv.

Usage: peer_test.py REELCONV. Exits 77 (skipped), saying why, when a peer
is missing, unless TAPE_REQUIRE_PEERS=1 (CI), when that fails.
"""
import itertools
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

REELCONV = sys.argv[1]
PEERS = ["tape2pulses", "tzxlist", "tape2wav", "tapeconv", "castool"]
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(what + (": " + detail if detail else ""))
        print("FAIL " + what + (": " + detail if detail else ""))
    else:
        print("ok   " + what)


def runs_of_bits(bits):
    """Run lengths of a list of 0/1 samples."""
    return [len(list(g)) for _, g in itertools.groupby(bits)]


def run_length(rng):
    """Mostly short runs, now and then a long one (past 2 and 4 bytes' worth)."""
    x = rng.random()
    if x < 0.003:
        return 70000
    if x < 0.02:
        return 4000
    return rng.choice([1, 2, 3, 7, 10, 11, 20, 21, 255, 256, 300])


def make_tape(path, rate, seed, count=3000):
    """An old-layout tape of random runs, short and long; returns the runs
    (samples) and the first level. The stream ends on a whole byte."""
    rng = random.Random(seed)
    runs = [run_length(rng) for _ in range(count)]
    level = rng.randint(0, 1)
    bits = []
    for i, n in enumerate(runs):
        bits += [level ^ (i & 1)] * n
    pad = (-len(bits)) % 8
    runs[-1] += pad
    bits += [bits[-1]] * pad
    data = bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
    with open(path, "wb") as f:
        f.write(struct.pack("<i", rate) + data)
    return runs, level


def make_long_tape(path, rate, seed, count):
    """An old-layout tape of `count` random runs of 1 to 6 samples, the first
    high: more RLE bytes than one piece of a Z-RLE stream. Returns the runs."""
    rng = random.Random(seed)
    runs = [rng.randint(1, 6) for _ in range(count)]
    bits = "".join(("1" if i % 2 == 0 else "0") * n for i, n in enumerate(runs))
    pad = (-len(bits)) % 8
    runs[-1] += pad
    bits += bits[-1] * pad
    with open(path, "wb") as f:
        f.write(struct.pack("<i", rate) + int(bits, 2).to_bytes(len(bits) // 8, "big"))
    return runs


def tape_runs(path):
    """The runs of an old-layout tape, most significant bit first."""
    data = open(path, "rb").read()[4:]
    return runs_of_bits([(b >> (7 - k)) & 1 for b in data for k in range(8)])


def pulses(path):
    """tape2pulses' pulse lengths in T-states, in order, without the pulses
    of length 0 it puts at either end (a flip of level at a block's end, a
    PZX's start high)."""
    out = subprocess.run(["tape2pulses", path, "-"], capture_output=True, text=True, check=True)
    got = [int(line.split(":")[0]) for line in out.stdout.splitlines() if ":" in line]
    while got and got[-1] == 0:
        got.pop()
    while got and got[0] == 0:
        got.pop(0)
    return got


def wav_runs(path):
    """Run lengths of a WAV's samples by their sign (mono or the first channel)."""
    with wave.open(path) as w:
        width, channels, frames = w.getsampwidth(), w.getnchannels(), w.getnframes()
        data = w.readframes(frames)
    step = width * channels
    levels = []
    for i in range(0, len(data), step):
        if width == 1:
            v = data[i] - 128
        else:
            v = int.from_bytes(data[i:i + width], "little", signed=True)
        levels.append(1 if v > 0 else 0)
    return runs_of_bits(levels)


def tstate_edges(runs, rate):
    """Pulse lengths in T-states, each edge on the running total (halves up)."""
    out, total, last = [], 0, 0
    for n in runs:
        total += n
        edge = (total * 3500000 + rate // 2) // rate
        out.append(edge - last)
        last = edge
    return out


def convert(args, dir):
    r = subprocess.run([REELCONV] + args, capture_output=True, text=True, cwd=dir)
    if r.returncode != 0:
        raise RuntimeError("reelconv %s: exit %d: %s" % (" ".join(args), r.returncode, r.stderr))
    return r


def main():
    missing = [p for p in PEERS if shutil.which(p) is None]
    if missing:
        print("SKIPPED: peer readers not installed: %s (apt install fuse-emulator-utils mame-tools)"
              % " ".join(missing))
        return 1 if os.environ.get("TAPE_REQUIRE_PEERS") == "1" else 77
    with tempfile.TemporaryDirectory() as d:
        j = lambda name: os.path.join(d, name)
        for rate in (22050, 44100, 48000):
            runs, _ = make_tape(j("t.tap"), rate, rate)
            per_sample = 3500000 // rate  # tape2pulses' T-states for a CSW sample
            for comp in ("zrle", "rle"):
                convert(["--compression", comp, "t.tap", "t.csw"], d)
                got = pulses(j("t.csw"))
                check("tape2pulses reads a %s CSW at %d Hz" % (comp, rate),
                      [p // per_sample for p in got] == runs and all(p % per_sample == 0 for p in got),
                      "%d pulses, %d expected" % (len(got), len(runs)))
            convert(["t.tap", "t.pzx"], d)
            got = pulses(j("t.pzx"))
            want = tstate_edges(runs, rate)
            check("tape2pulses reads a PZX at %d Hz in T-states on the running total" % rate,
                  got == want, "%d pulses, %d expected; first %s vs %s" % (len(got), len(want), got[:4], want[:4]))
            # castool reads Z-RLE and drops the last pulse; its WAV is at the CSW's rate.
            convert(["t.tap", "t.csw"], d)
            subprocess.run(["castool", "convert", "csw", j("t.csw"), j("c.wav")], capture_output=True)
            got = wav_runs(j("c.wav")) if os.path.exists(j("c.wav")) else []
            check("castool reads a Z-RLE CSW at %d Hz" % rate,
                  len(got) >= len(runs) - 1 and got[:len(runs) - 2] == runs[:len(runs) - 2],
                  "%d runs, %d expected" % (len(got), len(runs)))

        # 1.2 million pulses: a Z-RLE stream of two pieces, deflated apart
        # (50000 Hz: 70 T-states a sample). No peer reads a TZX CSW block.
        runs = make_long_tape(j("l.tap"), 50000, 11, 1200000)
        convert(["l.tap", "l.csw"], d)
        got = pulses(j("l.csw"))
        check("tape2pulses reads a Z-RLE CSW of two pieces",
              [p // 70 for p in got] == runs and all(p % 70 == 0 for p in got),
              "%d pulses, %d expected" % (len(got), len(runs)))
        subprocess.run(["castool", "convert", "csw", j("l.csw"), j("l.wav")], capture_output=True)
        got = wav_runs(j("l.wav")) if os.path.exists(j("l.wav")) else []
        check("castool reads a Z-RLE CSW of two pieces",
              len(got) >= len(runs) - 1 and got[:len(runs) - 2] == runs[:len(runs) - 2],
              "%d runs, %d expected" % (len(got), len(runs)))

        # TZX 0x15 at 50000 Hz: 70 T-states a sample, exact for every reader.
        runs, _ = make_tape(j("f.tap"), 50000, 7)
        r = convert(["f.tap", "f.tzx"], d)
        check("no rate note at 50000 Hz", r.stderr == "", r.stderr)
        got = pulses(j("f.tzx"))
        check("tape2pulses reads a TZX direct recording", [p // 70 for p in got] == runs and
              all(p % 70 == 0 for p in got), "%d pulses, %d expected" % (len(got), len(runs)))
        listed = subprocess.run(["tzxlist", j("f.tzx")], capture_output=True, text=True).stdout
        check("tzxlist lists one 0x15 block", listed.count("Block type 0x15") == 1 and
              "Each bit is 70 tstates" in listed, listed)
        subprocess.run(["tape2wav", "-r", "50000", j("f.tzx"), j("f.wav")], capture_output=True, check=True)
        got = wav_runs(j("f.wav"))
        check("tape2wav renders the TZX sample for sample", got[:len(runs) - 1] == runs[:-1],
              "%d runs, %d expected" % (len(got), len(runs)))
        # 44100 Hz in a direct recording: 79 T-states, said on standard error.
        make_tape(j("g.tap"), 44100, 8, 10)
        r = convert(["g.tap", "game.tzx"], d)
        check("the rate note", r.stderr ==
              "reelconv: game.tzx: 44100 Hz stored as 79 T-states a sample (44303 Hz, +0.46 %)\n",
              r.stderr)

        # Files the peers write, read by reelconv: tapeconv's TZX of a CSW.
        runs, _ = make_tape(j("p.tap"), 50000, 9)
        convert(["p.tap", "p.csw"], d)
        subprocess.run(["tapeconv", j("p.csw"), j("q.tzx")], capture_output=True, check=True)
        listed = subprocess.run(["tzxlist", j("q.tzx")], capture_output=True, text=True).stdout
        convert(["q.tzx", "q.tap"], d)
        got = tape_runs(j("q.tap"))
        check("reelconv reads tapeconv's TZX (%s)" % ("0x15" if "0x15" in listed else "?"),
              open(j("q.tap"), "rb").read()[:4] == struct.pack("<i", 50000) and
              got[:len(runs) - 1] == runs[:-1], "%d runs, %d expected" % (len(got), len(runs)))
        # A TZX of the same tape, written by reelconv, to CSW by tapeconv and back.
        convert(["p.tap", "p.tzx"], d)
        subprocess.run(["tapeconv", j("p.tzx"), j("r.csw")], capture_output=True, check=True)
        convert(["r.csw", "r.tap"], d)
        got = tape_runs(j("r.tap"))
        check("reelconv reads tapeconv's CSW", got[:len(runs) - 1] == runs[:-1],
              "%d runs, %d expected" % (len(got), len(runs)))
    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
