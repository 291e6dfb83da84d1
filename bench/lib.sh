# shellcheck shell=bash
# What the benchmark scripts share, sourced by each (bash, after
# `set -euo pipefail` and a `cd` to the top of the checkout):
#
#   on_failure                 (set on sourcing) any command that fails the
#                              script names itself, its line and status
#   must WHAT COMMAND...       runs COMMAND, its output kept aside; if it
#                              fails, says WHAT failed, shows the output and
#                              exits 1
#   bench_prepare PACKAGE...   installs what is missing of hyperfine, GNU time,
#                              the build tools and PACKAGE... (as root), checks
#                              /dev/null and builds the release preset
#   compare NAME ROUNDS RUNS "HYPERFINE OPTIONS" PREPARE_A A PREPARE_B B
#                              times A against B in alternating rounds
#   median FILE, iqr FILE      of the seconds in FILE, one a line
#   ratio_row NAME FIGURE LIMIT    a row from the medians of compare NAME
#   row FIGURE OURS REFERENCE RATIO TARGET RESULT    any other row
#   ms SECONDS                 seconds as milliseconds
#   print_table                the rows as a Markdown table
#   exit_missed                exits 1, naming them, if any target was missed
#
# Set `scratch` to a folder for the figures before calling compare. Each
# comparison runs the two commands in alternating rounds (A B, then B A, ...)
# of RUNS hyperfine runs each and keeps every run's seconds in
# $scratch/NAME.a and NAME.b: the rounds keep a slow spell of the machine
# from falling on one side only. The table gives each median with the
# interquartile range of its runs: a ratio that misses its target by less
# than that spread may be noise, one that misses by more is a slowdown.
#
# bench_fresh_rounds: 0 (the default) syncs the disks and warms up once,
# before the first round; 1 does both before every round, for commands that
# write large files whose write-back would fall into the next round.

bench_fresh_rounds=0
rows=()
missed=()

# Under `set -e` a failing command ends the script without a word of its
# own (a pipeline's, a command substitution's, a tool's whose output goes
# to /dev/null): every such end names the command, also in functions and
# subshells (-E).
on_failure() {
  echo "${0##*/}: line $2: exit status $1 from: $3" >&2
}
set -E
trap 'on_failure $? "$LINENO" "$BASH_COMMAND"' ERR

must() {
  local what=$1 log status=0
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "${0##*/}: $what failed (exit status $status): $*" >&2
    tail -n 40 "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

# shellcheck disable=SC2120 # the extra packages are optional
bench_prepare() {
  local packages=(hyperfine time cmake ninja-build g++ "$@") missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    apt-get update -q >&2
    apt-get install -y -q -o DPkg::Lock::Timeout=600 "${missing[@]}" >&2
  fi
  # hyperfine sends the programs' output there; as a plain file it would
  # become part of what is measured.
  if [ ! -c /dev/null ]; then
    echo "/dev/null is not the null device; restore it first (mknod -m 666 /dev/null c 1 3)" >&2
    exit 1
  fi
  must "building the release preset" cmake --workflow --preset release
}

# Prints the quantile $2 (0 to 1) of the numbers in file $1, interpolated
# between the two nearest runs.
quantile() {
  sort -g "$1" | awk -v q="$2" '{ v[NR] = $1 } END {
    h = (NR - 1) * q + 1; i = int(h); f = h - i
    print (i < NR) ? v[i] + f * (v[i + 1] - v[i]) : v[NR] }'
}
median() { quantile "$1" 0.5; }
# The interquartile range of file $1: how far apart the middle half of the
# runs lie, to tell a slowdown from noise.
iqr() { awk -v a="$(quantile "$1" 0.25)" -v b="$(quantile "$1" 0.75)" 'BEGIN { print b - a }'; }

compare() {
  local name=$1 n=$2 runs=$3 opts=$4 prep_a=$5 cmd_a=$6 prep_b=$7 cmd_b=$8 r warm
  # shellcheck disable=SC2154 # scratch is the sourcing script's
  local json=$scratch/$name.json
  : >"$scratch/$name.a"
  : >"$scratch/$name.b"
  echo "measuring $name" >&2
  for ((r = 1; r <= n; r++)); do
    warm=0
    if ((r == 1 || bench_fresh_rounds)); then
      warm=1
      sync  # nothing left from earlier steps to write back meanwhile
    fi
    # shellcheck disable=SC2086 # opts holds several options
    if ((r % 2)); then
      hyperfine $opts --style none --warmup "$warm" --runs "$runs" --export-json "$json" \
        --prepare "$prep_a" --prepare "$prep_b" "$cmd_a" "$cmd_b" >/dev/null
      extract "$json" "$scratch/$name.a" "$scratch/$name.b"
    else
      hyperfine $opts --style none --warmup "$warm" --runs "$runs" --export-json "$json" \
        --prepare "$prep_b" --prepare "$prep_a" "$cmd_b" "$cmd_a" >/dev/null
      extract "$json" "$scratch/$name.b" "$scratch/$name.a"
    fi
  done
}

# Appends the run times of a hyperfine JSON report's first command to $2 and
# of its second to $3.
extract() {
  awk -v first="$2" -v second="$3" '
    /"times": \[/ { inside = 1; n++; next }
    inside && /\]/ { inside = 0; next }
    inside { gsub(/[ ,]/, ""); print >> (n == 1 ? first : second) }' "$1"
}

row() {
  rows+=("$(printf '| %s | %s | %s | %s | %s | %s |' "$@")")
  [ "$6" = met ] || missed+=("$1")
}

ratio_row() {
  local name=$1 figure=$2 limit=$3 a b ratio met
  a=$(median "$scratch/$name.a")
  b=$(median "$scratch/$name.b")
  ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
  met=$(awk -v r="$ratio" -v l="$limit" 'BEGIN { print (r <= l) ? "met" : "NOT met" }')
  row "$figure" "$(ms "$a") (IQR $(ms "$(iqr "$scratch/$name.a")"))" \
    "$(ms "$b") (IQR $(ms "$(iqr "$scratch/$name.b")"))" "${ratio}x" "<= ${limit}x" "$met"
}

ms() { awk -v s="$1" 'BEGIN { printf (s < 0.01) ? "%.3f ms" : "%.1f ms", s * 1000 }'; }

print_table() {
  echo "| figure | ours | reference | ratio | target | result |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
}

exit_missed() {
  if [ "${#missed[@]}" -gt 0 ]; then
    printf 'target missed: %s\n' "${missed[@]}" >&2
    exit 1
  fi
}
