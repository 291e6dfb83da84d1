#!/usr/bin/env bash
# Benchmarks of reelview: builds the release programs, times reelview against
# the programs whose work it repeats, measures its peak memory and the size
# of its picture for long inputs, and prints one table. Exits 1 if a target
# is missed. Run as root on a fresh machine it installs hyperfine, GNU time
# and sox first. Writes only under build/bench (3.2 GB for a while) and
# removes its large files when it ends.
#
#   bench/reelview.sh
#   BENCH_ROUNDS=4 bench/reelview.sh    # fewer rounds (default 8)
#
#   60 min. 44100 Hz tape to a picture    <= 2x   reelplay to a 16-bit WAV
#   60 min. recording to a picture        <= 1.3x reelrecord to a tape
#   peak memory, 1 and 10 hours of either < 32 MiB
#   peak memory, 1 hour of silence at --tape-rate 4000000 < 32 MiB
#   the 10-hour tape's picture            < 2 MB
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${BENCH_ROUNDS:-8}

source bench/lib.sh
bench_prepare libsndfile1-dev sox
reelview=$root/build/release/reelview/reelview
reelplay=$root/build/release/reelplay/reelplay
reelrecord=$root/build/release/reelrecord/reelrecord

scratch=$root/build/bench/reelview
rm -rf "$scratch" && mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# Tapes at 44100 Hz of random bytes, as busy as a signal gets: about 40
# million pulses an hour, and the bit order undetermined, so the detector
# looks as far as it ever does.
make_tape() {  # make_tape FILE MINUTES
  { printf '\104\254\000\000'; head -c $((44100 * 60 * $2 / 8)) /dev/urandom; } >"$1"
}
make_tape "$scratch/h1.tap" 60

# 1. The hour's picture against reelplay's WAV of it; each run writes a new
# file where the last was removed.
bench_fresh_rounds=1
compare tape "$rounds" 1 -N "rm -f $scratch/out.svg" "$reelview -q $scratch/h1.tap $scratch/out.svg" \
  "rm -f $scratch/out.wav" "$reelplay -q $scratch/h1.tap $scratch/out.wav"
ratio_row tape "60 min. 44100 Hz tape to a picture vs reelplay to a 16-bit WAV" 2
rm -f "$scratch/out.wav"

# 2. A recording: reelrecord's benchmark signal, a square wave sweeping from
# 1200 to 2400 Hz through a deck's band limit, 16-bit mono at 44100 Hz.
signal=(synth 3600 square 1200:2400 vol 0.5 highpass 100 lowpass 8000)
echo "making the 60-minute recording" >&2
sox -n -r 44100 -b 16 -c 1 "$scratch/in.wav" "${signal[@]}" 2>/dev/null
compare sound "$rounds" 1 -N "rm -f $scratch/rec.svg" "$reelview -q $scratch/in.wav $scratch/rec.svg" \
  "rm -f $scratch/rec.tap" "$reelrecord -q $scratch/in.wav $scratch/rec.tap"
ratio_row sound "60 min. 44100 Hz 16-bit WAV to a picture vs reelrecord to a tape" 1.3
rm -f "$scratch/rec.tap"

# 3. Peak memory: the highest of three runs' maximum resident set, in KiB.
peak_kib() {
  local k best=0
  for _ in 1 2 3; do
    k=$( { /usr/bin/time -v "$reelview" -q "$@" 2>&1 >/dev/null; } |
      awk -F': ' '/Maximum resident set size/ { print $2 }')
    ((k > best)) && best=$k
  done
  echo "$best"
}
memory_row() {  # memory_row FIGURE KIB
  local met
  met=$( (($2 < 32768)) && echo met || echo "NOT met")
  row "$1" "$2 KiB" "32768 KiB" "$(awk -v k="$2" 'BEGIN { printf "%.3f", k / 32768 }')x" \
    "< 32 MiB" "$met"
}
echo "measuring peak memory" >&2
memory_row "peak memory, 1-hour tape" "$(peak_kib "$scratch/h1.tap" "$scratch/p.svg")"
memory_row "peak memory, 1-hour recording" "$(peak_kib "$scratch/in.wav" "$scratch/p.svg")"
# An hour of silence made into a tape at 4 MHz: one held level of 1.8 GB of
# stream, which the signal path hands out in pieces.
sox -n -r 44100 -b 16 -c 1 "$scratch/quiet.wav" trim 0 3600
memory_row "peak memory, 1 hour of silence at --tape-rate 4000000" \
  "$(peak_kib --tape-rate 4000000 "$scratch/quiet.wav" "$scratch/p.svg")"
rm -f "$scratch/quiet.wav"
rm -f "$scratch/h1.tap"
make_tape "$scratch/h10.tap" 600
memory_row "peak memory, 10-hour tape" "$(peak_kib "$scratch/h10.tap" "$scratch/p.svg")"
"$reelview" -q "$scratch/h10.tap" "$scratch/h10.svg"
bytes=$(stat -c %s "$scratch/h10.svg")
row "picture of the 10-hour tape" "$bytes bytes" "2000000 bytes" \
  "$(awk -v b="$bytes" 'BEGIN { printf "%.3f", b / 2000000 }')x" "< 2 MB" \
  "$( ((bytes < 2000000)) && echo met || echo "NOT met")"
rm -f "$scratch/h10.tap"
echo "making the 10-hour recording" >&2
for _ in 1 2 3 4 5 6 7 8 9 10; do echo "$scratch/in.wav"; done >"$scratch/list"
sox $(cat "$scratch/list") "$scratch/ten.wav"
rm -f "$scratch/in.wav"
memory_row "peak memory, 10-hour recording" "$(peak_kib "$scratch/ten.wav" "$scratch/p.svg")"
rm -f "$scratch/ten.wav"

echo
print_table
echo
echo "machine: $(nproc) x $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(uname -sm), folder $(df --output=fstype "$scratch" | tail -1); $(hyperfine --version);" \
  "$rounds runs of each command"
exit_missed
