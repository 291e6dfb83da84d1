#!/usr/bin/env bash
# Benchmarks of reelinfo --blocks: builds the release programs, times every
# scheme's loader (all ten, on one reading of the tape) against reelplay
# rendering the same tape as a 16-bit WAV, measures the peak memory, and
# prints one table. Exits 1 if a target is missed. Writes only under
# build/bench and removes its files when it ends; needs about 1.5 GiB there.
#
#   bench/reelinfo.sh
#   BENCH_ROUNDS=4 bench/reelinfo.sh    # fewer rounds (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${BENCH_ROUNDS:-8}

source bench/lib.sh
bench_prepare libsndfile1-dev python3
bench_fresh_rounds=1
reelinfo=$root/build/release/reelinfo/reelinfo
reelplay=$root/build/release/reelplay/reelplay

scratch=$root/build/bench/reelinfo
rm -rf "$scratch" && mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# A tape at 44100 Hz of ROM-scheme blocks (a header and 6912 bytes of data,
# pauses of 1 s), one minute of them repeated for MINUTES; the pulses are
# put on samples by the script's own model.
make_rom_tape() {  # make_rom_tape FILE MINUTES
  python3 - "$1" "$2" <<'PY'
import struct, sys
rate = 44100
def block(flag, payload):
    b = [flag] + payload
    x = 0
    for v in b: x ^= v
    return b + [x]
pulses = []
t = 0.0
while t < 60:
    for b, n in ((block(0, [3] + list(b"BENCH     ") + [0, 27, 0, 64, 0, 128]), 8063),
                 (block(0xff, [(i * 7) & 255 for i in range(6912)]), 3223)):
        pulses += [2168] * n + [667, 735]
        for v in b:
            for i in range(7, -1, -1):
                pulses += [1710, 1710] if v >> i & 1 else [855, 855]
        pulses.append(3500000)
    t = sum(pulses) / 3.5e6
bits = bytearray()
time = 0.0; edge = 0; level = 1
for p in pulses:
    time += p / 3.5e6
    e = round(time * rate)
    bits += bytes([level]) * (e - edge)
    edge = e; level ^= 1
bits = bits[: len(bits) // 8 * 8]
minute = bytes(sum(b << (7 - k) for k, b in enumerate(bits[i:i + 8])) for i in range(0, len(bits), 8))
with open(sys.argv[1], "wb") as f:
    f.write(struct.pack("<i", rate))
    for _ in range(int(sys.argv[2]) * 60 * rate // 8 // len(minute) + 1):
        f.write(minute)
PY
}
# Random bytes: as busy as a signal gets, a pulse every two samples.
make_busy_tape() {  # make_busy_tape FILE MINUTES
  { printf '\104\254\000\000'; head -c $((44100 * 60 * $2 / 8)) /dev/urandom; } >"$1"
}
echo "making tapes" >&2
make_rom_tape "$scratch/rom.tap" 60
make_busy_tape "$scratch/busy.tap" 60

# 1. One hour through every scheme against reelplay's 16-bit WAV of it.
for t in rom busy; do
  compare "$t" "$rounds" 1 "-N -i" "true" "$reelinfo --blocks $scratch/$t.tap" \
    "rm -f $scratch/out.wav" "$reelplay -q $scratch/$t.tap $scratch/out.wav"
  ratio_row "$t" "60 min. $t tape, every scheme vs reelplay to 16-bit WAV" 1.0
  rm -f "$scratch/out.wav"
done
"$reelinfo" --blocks "$scratch/rom.tap" | tail -1 >&2

# 2. Peak memory: one hour and ten hours of the busy tape.
peak_kib() {  # the maximum resident set of one run, in KiB (a tape of no blocks exits 1)
  { /usr/bin/time -v "$reelinfo" --blocks "$1" 2>&1 >/dev/null || true; } |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}
echo "measuring peak memory" >&2
make_busy_tape "$scratch/busy10.tap" 600
for t in busy busy10 rom; do
  k=$(peak_kib "$scratch/$t.tap")
  met=$( ((k < 16384)) && echo met || echo "NOT met")
  row "peak memory, $t tape" "$k KiB" "16384 KiB" \
    "$(awk -v k="$k" 'BEGIN { printf "%.3f", k / 16384 }')x" "< 16 MiB" "$met"
done

echo
print_table
echo
echo "machine: $(nproc) x $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(uname -sm), folder $(df --output=fstype "$scratch" | tail -1); $(hyperfine --version);" \
  "$rounds runs of each command"
exit_missed
