#!/usr/bin/env bash
# Whole-process time of `syscal-cli boards` and a one-sample `read` beside a
# bare Qt Core program, run in turn so a loaded machine slows all alike:
#   bench/cli/startup.sh [build-dir] [runs]
# Prints the median wall time of each and its ratio to the bare program.
set -euo pipefail
BIN=${1:-build}/bin
RUNS=${2:-30}
for prog in startup_core syscal-cli; do
  [[ -x $BIN/$prog ]] || { echo "startup.sh: $BIN/$prog is missing; make bench builds it" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVEX_SIM_SOURCE=$work/source ORVEX_SIM_BOARDS='' ORVEX_SIM_LOG=''

commands=("$BIN/startup_core" "$BIN/syscal-cli boards" "$BIN/syscal-cli read --range 1")
names=(bare boards read)
# One warm-up of each, then the three in turn, RUNS times.
for c in "${commands[@]}"; do $c >/dev/null; done
for _ in $(seq "$RUNS"); do
  for i in "${!commands[@]}"; do
    start=$(date +%s%N)
    ${commands[$i]} >/dev/null
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) " >>"$work/${names[$i]}"
  done
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
bare=$(median "$work/bare")
for n in "${names[@]}"; do
  m=$(median "$work/$n")
  awk -v n="$n" -v m="$m" -v b="$bare" -v r="$RUNS" \
    'BEGIN { printf "%-7s median %7.2f ms over %d runs, %.2f x the bare Qt Core program\n", n, m / 1000, r, m / b }'
done
