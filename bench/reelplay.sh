#!/usr/bin/env bash
# Benchmarks of reelplay: builds the release programs, times reelplay against
# cp and against itself, measures its peak memory, and prints one table.
# Exits 1 if a target is missed. Run as root on a fresh machine it installs
# hyperfine and GNU time first. Writes only under build/bench and removes
# its large files when it ends; needs about 4 GiB free there.
#
#   bench/reelplay.sh
#   BENCH_ROUNDS=4 bench/reelplay.sh    # fewer rounds (default 8)
#
# Each comparison runs the two commands in alternating rounds (bench/lib.sh),
# one run of each a round, and compares the medians of all runs; the spread
# shown is each side's interquartile range.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${BENCH_ROUNDS:-8}

source bench/lib.sh
bench_prepare libsndfile1-dev
# Each run writes a sound file of hundreds of MiB: its write-back must not
# fall into the next round.
bench_fresh_rounds=1
reelplay=$root/build/release/reelplay/reelplay

scratch=$root/build/bench/reelplay
rm -rf "$scratch" && mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# Tapes at 44100 Hz: random bytes, as busy as a signal gets; the bit order
# stays undetermined, so the detector looks as far as it ever does.
make_tape() {  # make_tape FILE MINUTES
  { printf '\104\254\000\000'; head -c $((44100 * 60 * $2 / 8)) /dev/urandom; } >"$1"
}
make_tape "$scratch/h1.tap" 60

# 1. A 60-minute tape to a 16-bit WAV against cp of a file of the WAV's size
# into the same folder. Each run writes a new file where the last was removed.
"$reelplay" -q "$scratch/h1.tap" "$scratch/h1.wav"
wav_bytes=$(stat -c %s "$scratch/h1.wav")
head -c "$wav_bytes" /dev/urandom >"$scratch/ref.bin"
compare wav "$rounds" 1 -N "rm -f $scratch/out.wav" "$reelplay -q $scratch/h1.tap $scratch/out.wav" \
  "rm -f $scratch/copy.bin" "cp $scratch/ref.bin $scratch/copy.bin"
ratio_row wav "60 min. 44100 Hz tape to 16-bit WAV ($((wav_bytes / 1048576)) MiB) vs cp" 1.5
rm -f "$scratch/out.wav" "$scratch/copy.bin" "$scratch/ref.bin" "$scratch/h1.wav"

# 2. The detector's cost: --bit-order auto against msb, the same tape. The
# difference is a millisecond or two in a run of 200 ms whose spread on a
# busy machine is tens of milliseconds: three times the rounds.
compare order $((rounds * 3)) 1 -N "rm -f $scratch/a.wav" "$reelplay -q --bit-order auto $scratch/h1.tap $scratch/a.wav" \
  "rm -f $scratch/m.wav" "$reelplay -q --bit-order msb $scratch/h1.tap $scratch/m.wav"
ratio_row order "--bit-order auto vs msb, 60 min." 1.05
rm -f "$scratch/a.wav" "$scratch/m.wav"

# 3. Peak memory for a 1-hour and a 10-hour tape.
peak_kib() {  # the maximum resident set of one run, in KiB
  /usr/bin/time -v "$reelplay" -q "$1" "$scratch/peak.wav" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
  rm -f "$scratch/peak.wav"
}
echo "measuring peak memory" >&2
make_tape "$scratch/h10.tap" 600
for t in h1 h10; do
  k=$(peak_kib "$scratch/$t.tap")
  met=$( ((k < 16384)) && echo met || echo "NOT met")
  row "peak memory, ${t#h}-hour tape" "$k KiB" "16384 KiB" \
    "$(awk -v k="$k" 'BEGIN { printf "%.3f", k / 16384 }')x" "< 16 MiB" "$met"
done

echo
print_table
echo
echo "machine: $(nproc) x $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(uname -sm), folder $(df --output=fstype "$scratch" | tail -1); $(hyperfine --version);" \
  "$rounds runs of each command"
exit_missed
