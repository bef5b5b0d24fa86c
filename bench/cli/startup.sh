#!/usr/bin/env bash
# Whole-process time of syscal-cli's commands beside bare Qt programs, run in
# turn so a loaded machine slows all alike:
#   bench/cli/startup.sh [build-dir] [runs]
# `boards`, a one-sample `read` and `audit` of a typical record (a
# calibration with three as-found and three as-left points of 8 samples)
# against a bare Qt Core program; `report --pdf` of that record against a
# bare Qt Gui program writing one line to a PDF. Prints the median wall time
# of each and its ratio to its yardstick; the goals: audit within 2.5x,
# report within 3x.
set -euo pipefail
BIN=$(realpath "${1:-build}")/bin
RUNS=${2:-30}
for prog in startup_core startup_gui_pdf syscal-cli orvex-sim-source; do
  [[ -x $BIN/$prog ]] || { echo "startup.sh: $BIN/$prog is missing; make bench builds it" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVEX_SIM_SOURCE=$work/source ORVEX_SIM_BOARDS='' ORVEX_SIM_LOG=''
cd "$work"
"$BIN/syscal-cli" calibrate --range 1 --offset-point -9.5 --gain-point 9.5 --samples 8 \
  --check-at -5 --check-at 0 --check-at 5 --tolerance 4 --reference-uncertainty 50e-6 \
  --out cal.bin --record cal.json --apply-command "$BIN/orvex-sim-source {volts}" >/dev/null 2>&1 || true
[[ -s cal.json ]] || { echo "startup.sh: the record was not made" >&2; exit 1; }

commands=("$BIN/startup_core" "$BIN/syscal-cli boards" "$BIN/syscal-cli read --range 1" "$BIN/syscal-cli audit cal.json"
  "$BIN/startup_gui_pdf line.pdf" "$BIN/syscal-cli report cal.json --pdf cal.pdf --force")
names=(bare boards read audit bare-gui report)
yardstick=(bare bare bare bare bare-gui bare-gui)
# One warm-up of each, then all in turn, RUNS times.
for c in "${commands[@]}"; do $c >/dev/null 2>&1; done
for _ in $(seq "$RUNS"); do
  for i in "${!commands[@]}"; do
    start=$(date +%s%N)
    ${commands[$i]} >/dev/null 2>&1
    end=$(date +%s%N)
    echo "$(((end - start) / 1000)) " >>"$work/${names[$i]}"
  done
done
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for i in "${!names[@]}"; do
  n=${names[$i]}
  m=$(median "$work/$n")
  b=$(median "$work/${yardstick[$i]}")
  awk -v n="$n" -v m="$m" -v b="$b" -v r="$RUNS" -v y="${yardstick[$i]}" \
    'BEGIN { printf "%-8s median %7.2f ms over %d runs, %.2f x %s\n", n, m / 1000, r, m / b, y }'
done
