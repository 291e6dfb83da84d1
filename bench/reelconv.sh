#!/usr/bin/env bash
# Benchmarks of reelconv: builds the release programs, times a 60-minute
# random tape at 44100 Hz to a Z-RLE CSW against gzip -6 on the tape's bytes
# and back against gzip -d, measures the peak memory of 10-hour tapes in
# every direction, and prints one table. Exits 1 if a target is missed. Run
# as root on a fresh machine it installs hyperfine and GNU time first.
# Writes only under build/bench and removes its large files when it ends;
# needs about 3 GiB free there.
#
#   bench/reelconv.sh
#   BENCH_ROUNDS=4 bench/reelconv.sh    # fewer rounds (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${BENCH_ROUNDS:-8}

source bench/lib.sh
bench_prepare gzip
reelconv=$root/build/release/reelconv/reelconv

scratch=$root/build/bench/reelconv
rm -rf "$scratch" && mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# Tapes at 44100 Hz of random bytes: a pulse every two samples on average,
# the most pulses a tape of that length can have of any likely signal.
make_tape() {  # make_tape FILE MINUTES
  { printf '\104\254\000\000'; head -c $((44100 * 60 * $2 / 8)) /dev/urandom; } >"$1"
}
make_tape "$scratch/h1.tap" 60

# 1. The tape to a Z-RLE CSW against gzip -6 of the same bytes.
compare to_csw "$rounds" 1 -N "rm -f $scratch/out.csw" "$reelconv $scratch/h1.tap $scratch/out.csw" \
  "rm -f $scratch/out.gz" "sh -c 'gzip -6 -c $scratch/h1.tap >$scratch/out.gz'"
ratio_row to_csw "60 min. 44100 Hz random tape to Z-RLE CSW vs gzip -6" 1.5

# 2. And back, against gzip -d.
"$reelconv" "$scratch/h1.tap" "$scratch/h1.csw"
gzip -6 -c "$scratch/h1.tap" >"$scratch/h1.gz"
compare from_csw "$rounds" 1 -N "rm -f $scratch/back.tap" "$reelconv $scratch/h1.csw $scratch/back.tap" \
  "rm -f $scratch/back.bin" "sh -c 'gzip -d -c $scratch/h1.gz >$scratch/back.bin'"
ratio_row from_csw "the CSW back to a tape vs gzip -d" 2
cmp -s "$scratch/h1.tap" "$scratch/back.tap" || row "the CSW back to a tape" "differs" "" "" "" "NOT met"

# 3. The pulse files' writers and readers, which take runs a batch at a
# time: watched against gzip -d of the same hour, with no target of their
# own (the row never fails the run).
watch_row() {  # watch_row NAME FIGURE: a ratio_row that is never missed
  local a b
  a=$(median "$scratch/$1.a")
  b=$(median "$scratch/$1.b")
  rows+=("$(printf '| %s | %s | %s | %s | %s | %s |' "$2" \
    "$(ms "$a") (IQR $(ms "$(iqr "$scratch/$1.a")"))" "$(ms "$b") (IQR $(ms "$(iqr "$scratch/$1.b")"))" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')x" "none" "watched")")
}
for ext in tzx pzx; do
  compare "to_$ext" "$rounds" 1 -N "rm -f $scratch/out.$ext" "$reelconv $scratch/h1.tap $scratch/out.$ext" \
    "rm -f $scratch/back.bin" "sh -c 'gzip -d -c $scratch/h1.gz >$scratch/back.bin'"
  watch_row "to_$ext" "60 min. 44100 Hz random tape to ${ext^^} vs gzip -d"
  compare "from_$ext" "$rounds" 1 -N "rm -f $scratch/back.tap" "$reelconv $scratch/out.$ext $scratch/back.tap" \
    "rm -f $scratch/back.bin" "sh -c 'gzip -d -c $scratch/h1.gz >$scratch/back.bin'"
  watch_row "from_$ext" "the ${ext^^} back to a tape vs gzip -d"
done
rm -f "$scratch"/out.* "$scratch"/back.* "$scratch/h1.gz"

# 4. Peak memory for a 10-hour tape, in every direction.
peak_kib() {  # the maximum resident set of one conversion, in KiB
  /usr/bin/time -v "$reelconv" "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
echo "measuring peak memory" >&2
make_tape "$scratch/h10.tap" 600
for way in "h10.tap p.csw" "p.csw q.tap" "h10.tap p.pzx" "p.pzx q.tap" "h10.tap p.tzx" \
  "p.tzx q.tap" "--tzx-block csw h10.tap c.tzx" "c.tzx q.tap"; do
  # shellcheck disable=SC2086 # the words are the arguments
  set -- $way
  args=("${@:1:$#-2}" "$scratch/${*: -2:1}" "$scratch/${*: -1}")
  k=$(peak_kib "${args[@]}")
  met=$( ((k < 16384)) && echo met || echo "NOT met")
  row "peak memory, 10-hour tape: $way" "$k KiB" "16384 KiB" \
    "$(awk -v k="$k" 'BEGIN { printf "%.3f", k / 16384 }')x" "< 16 MiB" "$met"
  rm -f "$scratch/q.tap"
done

echo
print_table
echo
echo "machine: $(nproc) x $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(uname -sm), folder $(df --output=fstype "$scratch" | tail -1); $(hyperfine --version);" \
  "$rounds runs of each command"
exit_missed
