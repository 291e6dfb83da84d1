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
# Each comparison runs the two commands in alternating rounds (A B, then
# B A, ...), one run of each a round, and compares the medians of all runs;
# the spread shown is each side's interquartile range.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${BENCH_ROUNDS:-8}

packages=(hyperfine time cmake ninja-build g++ libsndfile1-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  apt-get update -q >&2
  apt-get install -y -q -o DPkg::Lock::Timeout=600 "${missing[@]}" >&2
fi

cmake --workflow --preset release >/dev/null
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

# Prints the median, or with "iqr" the interquartile range, of file $1.
stat_of() {
  sort -g "$1" | awk -v what="${2:-median}" '{ v[NR] = $1 }
    function q(p,  i, f) { i = 1 + (NR - 1) * p; f = int(i); return v[f] + (i - f) * (v[f + 1] - v[f]) }
    END { if (what == "iqr") print q(0.75) - q(0.25); else print q(0.5) }'
}

# compare NAME ROUNDS PREPARE_A A PREPARE_B B: alternating rounds of one
# run each; every run's seconds go to NAME.a and NAME.b.
compare() {
  local name=$1 rounds=$2 prep_a=$3 cmd_a=$4 prep_b=$5 cmd_b=$6 r json
  : >"$scratch/$name.a"
  : >"$scratch/$name.b"
  echo "measuring $name" >&2
  json=$scratch/$name.json
  for ((r = 1; r <= rounds; r++)); do
    sync
    if ((r % 2)); then
      hyperfine -N --style none --warmup 1 --runs 1 --export-json "$json" \
        --prepare "$prep_a" --prepare "$prep_b" "$cmd_a" "$cmd_b" >/dev/null
      extract "$json" "$scratch/$name.a" "$scratch/$name.b"
    else
      hyperfine -N --style none --warmup 1 --runs 1 --export-json "$json" \
        --prepare "$prep_b" --prepare "$prep_a" "$cmd_b" "$cmd_a" >/dev/null
      extract "$json" "$scratch/$name.b" "$scratch/$name.a"
    fi
  done
}

# Appends the run times of a hyperfine report's first command to $2 and of
# its second to $3.
extract() {
  awk -v first="$2" -v second="$3" '
    /"times": \[/ { inside = 1; n++; next }
    inside && /\]/ { inside = 0; next }
    inside { gsub(/[ ,]/, ""); print >> (n == 1 ? first : second) }' "$1"
}

rows=()
failed=0
row() { rows+=("$(printf '| %s | %s | %s | %s | %s | %s |' "$@")"); }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }

# ratio_row NAME FIGURE LIMIT
ratio_row() {
  local name=$1 figure=$2 limit=$3 a b ratio met
  a=$(stat_of "$scratch/$name.a")
  b=$(stat_of "$scratch/$name.b")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  met=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "met" : "NOT met" }')
  [ "$met" = met ] || failed=1
  row "$figure" "$(ms "$a") (IQR $(ms "$(stat_of "$scratch/$name.a" iqr)"))" \
    "$(ms "$b") (IQR $(ms "$(stat_of "$scratch/$name.b" iqr)"))" "${ratio}x" "<= ${limit}x" "$met"
}

# 1. A 60-minute tape to a 16-bit WAV against cp of a file of the WAV's size
# into the same folder. Each run writes a new file where the last was removed.
"$reelplay" -q "$scratch/h1.tap" "$scratch/h1.wav"
wav_bytes=$(stat -c %s "$scratch/h1.wav")
head -c "$wav_bytes" /dev/urandom >"$scratch/ref.bin"
compare wav "$rounds" "rm -f $scratch/out.wav" "$reelplay -q $scratch/h1.tap $scratch/out.wav" \
  "rm -f $scratch/copy.bin" "cp $scratch/ref.bin $scratch/copy.bin"
ratio_row wav "60 min. 44100 Hz tape to 16-bit WAV ($((wav_bytes / 1048576)) MiB) vs cp" 1.5
rm -f "$scratch/out.wav" "$scratch/copy.bin" "$scratch/ref.bin" "$scratch/h1.wav"

# 2. The detector's cost: --bit-order auto against msb, the same tape. The
# difference is a millisecond or two in a run of 200 ms whose spread on a
# busy machine is tens of milliseconds: three times the rounds.
compare order $((rounds * 3)) "rm -f $scratch/a.wav" "$reelplay -q --bit-order auto $scratch/h1.tap $scratch/a.wav" \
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
  [ "$met" = met ] || failed=1
  row "peak memory, ${t#h}-hour tape" "$k KiB" "16384 KiB" \
    "$(awk -v k="$k" 'BEGIN { printf "%.3f", k / 16384 }')x" "< 16 MiB" "$met"
done

echo
echo "| figure | ours | reference | ratio | target | result |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "machine: $(nproc) x $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(uname -sm), folder $(df --output=fstype "$scratch" | tail -1); $(hyperfine --version);" \
  "$rounds runs of each command"
exit "$failed"
