#!/usr/bin/env bash
# Benchmarks: builds the release programs, measures them against dd and cat
# and prints one table. Run as root on a fresh machine it installs hyperfine
# and GNU time first. Writes only under build/bench and a scratch folder in
# /dev/shm, and removes the large files when it ends.
#
#   bench/run.sh              # the full set: about a minute
#   BENCH_ROUNDS=3 bench/run.sh
#
# Each comparison runs the two commands in alternating rounds (bench/lib.sh)
# and compares the medians of all runs: one run a round for the large
# tapes, 40 for the short reelback runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=${BENCH_ROUNDS:-8}               # rounds of the short comparisons
startup_runs=${BENCH_STARTUP_RUNS:-40}  # runs per round of the short comparisons

source bench/lib.sh
bench_prepare
blankreel=$root/build/release/blankreel/blankreel
reelback=$root/build/release/reelback/reelback

disk=$root/build/bench
shm=$(mktemp -d /dev/shm/tapetools-bench.XXXXXX)
mkdir -p "$disk"
scratch=$disk/work
rm -rf "$scratch" && mkdir -p "$scratch"
trap 'rm -rf "$shm" "$scratch"' EXIT

# The largest tape: 71582788 Hz for 1 minute, a 536870910-byte stream.
largest_bytes=$((4 + 536870910))
echo "71582788 1" >"$scratch/largest.in"
echo "44100 30" >"$scratch/c30.in"

# A new header: "TAPE", name "BENCH", protect 0, format 0, 44100 Hz,
# data size ffffffff, position 0.
{
  printf 'TAPEBENCH'
  head -c 17 /dev/zero
  printf '\000\000\104\254\000\000\377\377\377\377\000\000\000\000'
} >"$scratch/new_header"
# The same 40 bytes once converted: the rate and 36 zero bytes.
{ printf '\104\254\000\000'; head -c 36 /dev/zero; } >"$scratch/converted.tap"

# 1. The largest tape against dd writing as many bytes, in memory and on disk.
# One run a round: the machine's slow spells last about as long as a run.
# In memory a run is short and the spread wide, so it gets more rounds.
for place in shm disk; do
  if [ "$place" = shm ]; then dir=$shm n=$((rounds * 3)); else dir=$scratch n=$((rounds * 2)); fi
  # Each writes a new file: blankreel replaces a tape by a rename, so an old
  # tape left in place would cost it the freeing of a second copy.
  compare "write_$place" "$n" 1 "" "rm -f $dir/C1.tap" \
    "cd $dir && $blankreel <$scratch/largest.in >/dev/null" \
    "rm -f $dir/dd.out" "dd if=/dev/zero of=$dir/dd.out bs=1M count=$largest_bytes iflag=count_bytes status=none"
  if [ "$(stat -c %s "$dir/C1.tap")" != "$largest_bytes" ]; then
    echo "blankreel wrote a tape of the wrong size" >&2
    exit 1
  fi
  rm -f "$dir/C1.tap" "$dir/dd.out"
done
ratio_row write_shm "largest tape, $(df --output=fstype "$shm" | tail -1) (vs dd bs=1M)" 1.10
ratio_row write_disk "largest tape, $(df --output=fstype "$scratch" | tail -1) (vs dd bs=1M)" 1.10

# 2. Peak memory: the largest tape and a 30-minute 44100 Hz one.
peak_kib() {  # the highest of three runs' maximum resident set, in KiB
  local k best=0 least=
  for _ in 1 2 3; do
    k=$(cd "$shm" && /usr/bin/time -v "$blankreel" <"$1" 2>&1 >/dev/null |
      awk -F': ' '/Maximum resident set size/ { print $2 }')
    ((k > best)) && best=$k
    [ -z "$least" ] || ((k < least)) && least=$k
  done
  rm -f "$shm"/C*.tap
  echo "$best $((best - least))"
}
echo "measuring peak memory" >&2
read -r rss_largest spread_largest < <(peak_kib "$scratch/largest.in")
read -r rss_c30 spread_c30 < <(peak_kib "$scratch/c30.in")
diff_kib=$((rss_largest - rss_c30))
# The spread of a memory figure: its three runs' range.
row "peak memory, largest tape vs 30 min. 44100 Hz" \
  "$rss_largest KiB (range $spread_largest KiB)" "$rss_c30 KiB (range $spread_c30 KiB)" \
  "$(printf "%+d" "$diff_kib") KiB" "<= +256 KiB" "$( ((diff_kib <= 256)) && echo met || echo 'NOT met')"
row "peak memory, either tape" "$rss_largest KiB" "4096 KiB" \
  "$(awk -v a="$rss_largest" -v b="$rss_c30" 'BEGIN { printf "%.3f", (a > b ? a : b) / 4096 }')x" \
  "< 4 MiB" "$( ((rss_largest < 4096 && rss_c30 < 4096)) && echo met || echo 'NOT met')"

# 3. reelback on a 512 MiB new tape against a 41-byte one; each run gets its
# new header back first.
dd if=/dev/zero of="$scratch/big.tap" bs=1M count=512 status=none
{ cat "$scratch/new_header"; printf 'x'; } >"$scratch/small.tap"
restore() { echo "dd if=$scratch/new_header of=$1 conv=notrunc status=none"; }
compare convert "$rounds" "$startup_runs" "-N" "$(restore "$scratch/big.tap")" "$reelback $scratch/big.tap" \
  "$(restore "$scratch/small.tap")" "$reelback $scratch/small.tap"
if ! cmp -s -n 40 "$scratch/big.tap" "$scratch/converted.tap"; then
  echo "reelback did not convert the large tape" >&2
  exit 1
fi
ratio_row convert "reelback, 512 MiB new tape vs 41 bytes" 1.5

# 4. Start-up: reelback reading and refusing a converted 40-byte file,
# against cat of the same file.
compare startup "$rounds" "$startup_runs" "-N -i" "true" "$reelback $scratch/converted.tap" \
  "true" "cat $scratch/converted.tap"
ratio_row startup "start-up, reelback refusing 40 bytes (vs cat)" 1.0

echo
echo "Each time is the median of all runs, with its interquartile range (IQR)."
print_table
echo
echo "machine: $(nproc) x $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(uname -sm), memory folder $(df --output=fstype "$shm" | tail -1)," \
  "disk folder $(df --output=fstype "$scratch" | tail -1);" \
  "$(hyperfine --version); runs a command: $((rounds * 3)) and $((rounds * 2)) for the" \
  "large tapes, $((rounds * startup_runs)) for reelback"
exit_missed
