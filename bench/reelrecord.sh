#!/usr/bin/env bash
# reelrecord's benchmarks: builds the release, makes a 60-minute 44100 Hz
# 16-bit mono WAV of a tape-like signal (a square wave sweeping from 1200 to
# 2400 Hz through a deck's band limit: about 11 million pulses) and its
# FLAC, and measures against Debian's sox on the same files in the same
# run:
#
#   WAV  to a tape   <= 1.5x  sox -D in.wav -t raw -b 8 -e unsigned out.raw
#   FLAC to a tape   <= 1.1x  sox in.flac -t raw /dev/null
#   under hiss       <= 2x    the same hour with white hiss at 8 dB, vs clean
#   peak memory      < 16 MiB for a 1-hour and a 10-hour recording, an hour
#                             of silence, and silence to 100 MHz and
#                             2147483647 Hz tapes
#
# Each comparison runs the two commands in alternating rounds (A B, then
# B A) and compares the medians; the spread is the interquartile range.
# Exits 1 when a target is missed, naming it on standard error, and says
# which step failed when one does. Writes only under build/bench (3.2 GB for
# a while) and a scratch folder in /dev/shm, removed at the end.
#
#   bench/reelrecord.sh
#   BENCH_ROUNDS=10 bench/reelrecord.sh
#   taskset -c 6,7 bench/reelrecord.sh    # both programs on two cores of their own
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${BENCH_ROUNDS:-6}

# shellcheck source=bench/lib.sh
source bench/lib.sh
bench_prepare sox pkg-config libsndfile1-dev
reelrecord=$root/build/release/reelrecord/reelrecord

shm=$(mktemp -d /dev/shm/reelrecord-bench.XXXXXX)
trap 'rm -rf "$shm"' EXIT
mkdir -p "$root/build/bench"

# The recording: exponential sweep, 8 kHz low-pass and 100 Hz high-pass
# like a cassette deck, at -6 dBFS.
signal=(synth 3600 square 1200:2400 vol 0.5 highpass 100 lowpass 8000)
echo "making the 60-minute recording" >&2
must "making the recording" sox -n -r 44100 -b 16 -c 1 "$shm/in.wav" "${signal[@]}"
must "making its FLAC" sox "$shm/in.wav" "$shm/in.flac"

# The median and the interquartile range of the numbers in file $1.
stats() {
  sort -g "$1" | awk '{ v[NR] = $1 }
    function q(p,   i) { i = 1 + (NR - 1) * p; return v[int(i)] + (i - int(i)) * (v[int(i) + 1] - v[int(i)]) }
    END { printf "%.4f %.4f\n", q(0.5), q(0.75) - q(0.25) }'
}

# compare NAME A B: ROUNDS alternating rounds of one run each.
compare() {
  local name=$1 a=$2 b=$3 r json
  json=$shm/$1.json
  : >"$shm/$name.a"
  : >"$shm/$name.b"
  echo "measuring $name" >&2
  for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then
      hyperfine -N --style none --warmup 1 --runs 1 --export-json "$json" "$a" "$b" >/dev/null
      extract "$json" "$shm/$name.a" "$shm/$name.b"
    else
      hyperfine -N --style none --warmup 1 --runs 1 --export-json "$json" "$b" "$a" >/dev/null
      extract "$json" "$shm/$name.b" "$shm/$name.a"
    fi
  done
}
extract() {
  awk -v first="$2" -v second="$3" '
    /"times": \[/ { inside = 1; n++; next }
    inside && /\]/ { inside = 0; next }
    inside { gsub(/[ ,]/, ""); print >> (n == 1 ? first : second) }' "$1"
}

# ratio_row NAME FIGURE LIMIT
ratio_row() {
  local name=$1 figure=$2 limit=$3 a ai b bi ratio met
  read -r a ai < <(stats "$shm/$name.a")
  read -r b bi < <(stats "$shm/$name.b")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  met=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "met" : "NOT met" }')
  [ "$met" = met ] || missed+=("$figure")
  rows+=("$(printf '| %s | %.3f s (IQR %.3f) | %.3f s (IQR %.3f) | %sx | <= %sx | %s |' \
    "$figure" "$a" "$ai" "$b" "$bi" "$ratio" "$limit" "$met")")
}

compare wav "$reelrecord -q $shm/in.wav $shm/out.tap" "sox -D $shm/in.wav -t raw -b 8 -e unsigned $shm/out.raw"
ratio_row wav "60 min. 44100 Hz 16-bit WAV to a tape (vs sox -D to 8-bit raw)" 1.5
rm -f "$shm/out.raw"
compare flac "$reelrecord -q $shm/in.flac $shm/out2.tap" "sox $shm/in.flac -t raw /dev/null"
ratio_row flac "the same as FLAC (vs sox decoding it)" 1.1
if ! cmp -s "$shm/out.tap" "$shm/out2.tap"; then
  echo "the WAV and the FLAC gave different tapes" >&2
  exit 1
fi
summary=$("$reelrecord" "$shm/in.wav" "$shm/out.tap")
pulses=$(sed -n 's/.*, \([0-9]*\) pulses,.*/\1/p' <<<"$summary")
if [ -z "$pulses" ]; then
  echo "reelrecord's summary gives no count of pulses: $summary" >&2
  exit 1
fi

# The same hour under white hiss 8 dB below the signal's power (sox -m
# halves each input: the square wave at 0.25, the hiss uniform at 0.2):
# no slower than twice the clean one.
echo "making the hissy recording" >&2
must "making the hiss" sox -n -r 44100 -b 16 -c 1 "$shm/hiss.wav" synth 3600 whitenoise vol 0.4
must "mixing the hiss in" sox -m "$shm/in.wav" "$shm/hiss.wav" "$shm/in8.wav"
rm -f "$shm/hiss.wav"
compare hiss "$reelrecord -q $shm/in8.wav $shm/out8.tap" "$reelrecord -q $shm/in.wav $shm/out.tap"
ratio_row hiss "the same under hiss at 8 dB (vs the clean one)" 2.0
rm -f "$shm/in8.wav" "$shm/out8.tap"

# Peak memory: the highest of three runs' maximum resident set, in KiB.
# Called in a command substitution: a failure prints why and exits it, and
# with it, as an assignment that fails, the script.
peak_kib() {
  local k best=0 status
  for _ in 1 2 3; do
    status=0
    /usr/bin/time -v -o "$shm/time.txt" "$@" >/dev/null || status=$?
    if ((status != 0)); then
      echo "peak memory: exit status $status from: $*" >&2
      exit 1
    fi
    k=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$shm/time.txt")
    if ! [[ $k =~ ^[0-9]+$ ]]; then
      echo "peak memory: GNU time gave no maximum resident set for: $*" >&2
      exit 1
    fi
    ((k > best)) && best=$k
  done
  echo "$best"
}
echo "measuring peak memory" >&2
rss1=$(peak_kib "$reelrecord" -q "$shm/in.wav" "$shm/out.tap")
rm -f "$shm/in.wav" "$shm/in.flac"
# Ten hours: a 3.2 GB WAV on the disk (through a pipe a WAV can't say
# more than 2 GiB).
echo "making the 10-hour recording" >&2
ten=$root/build/bench/ten.wav
must "making the 10-hour recording (3.2 GB under build/bench)" \
  sox -n -r 44100 -b 16 -c 1 "$ten" synth 36000 square 1200:2400 vol 0.5 highpass 100 lowpass 8000
rss10=$(peak_kib "$reelrecord" -q "$ten" "$root/build/bench/ten.tap")
ten_bytes=$(stat -c %s "$root/build/bench/ten.tap")
rm -f "$ten" "$root/build/bench/ten.tap"
# A second of pulses, then silence: an hour of it at 44100 Hz, and a
# minute of it to a tape at 100 MHz (750 MB) and 5 seconds to one at
# 2147483647 Hz (1.3 GB), written in bounded pieces.
echo "measuring the silences" >&2
sil=$root/build/bench/silence.wav
must "making an hour of silence" sox -n -r 44100 -b 16 -c 1 "$sil" synth 1 square 1000 vol 0.3 pad 0 3600
rss_hour=$(peak_kib "$reelrecord" -q "$sil" "$root/build/bench/silence.tap")
must "making a minute of silence" sox -n -r 44100 -b 16 -c 1 "$sil" synth 1 square 1000 vol 0.3 pad 0 60
rss_fast=$(peak_kib "$reelrecord" -q -r 100000000 "$sil" "$root/build/bench/silence.tap")
must "making 5 s of silence" sox -n -r 44100 -b 16 -c 1 "$sil" synth 1 square 1000 vol 0.3 pad 0 5
rss_top=$(peak_kib "$reelrecord" -q -r 2147483647 "$sil" "$root/build/bench/silence.tap")
rm -f "$sil" "$root/build/bench/silence.tap"
for pair in "1-hour recording:$rss1" "10-hour recording:$rss10" "an hour of silence:$rss_hour" \
  "a minute of silence to a 100 MHz tape:$rss_fast" "5 s of silence to a 2147483647 Hz tape:$rss_top"; do
  what=${pair%%:*} kib=${pair#*:}
  met=$( ((kib < 16384)) && echo met || echo "NOT met")
  [ "$met" = met ] || missed+=("peak memory, $what")
  rows+=("| peak memory, $what | $kib KiB | | | < 16 MiB | $met |")
done

echo
echo "| figure | reelrecord | reference | ratio | target | result |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "recording: $pulses pulses in 60 minutes; the 10-hour tape: $ten_bytes bytes."
echo "machine: $(nproc --all) x $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sm)," \
  "$(nproc) of them for this run, load average at the end $(cut -d' ' -f1-3 /proc/loadavg);" \
  "$(hyperfine --version), $(sox --version 2>&1 | head -1 | sed 's/^sox: *//'); $rounds runs a command"
exit_missed
