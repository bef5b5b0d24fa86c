#!/usr/bin/env bash
# Start to first shown window and peak memory, whole processes, 10 runs each:
#   bench/ui/startup.sh [build-dir]
# Runs under QT_QPA_PLATFORM (offscreen unless set) on the simulated board.
set -euo pipefail
BIN=${1:-build}/bin
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ORVEX_SIM_SOURCE=${ORVEX_SIM_SOURCE:-$(mktemp)}
RUNS=10
for prog in startup_bare startup_wizard; do
  for _ in $(seq $RUNS); do
    /usr/bin/time -f '%e %M' "$BIN/$prog" 2>&1 >/dev/null | tail -1
  done | awk -v name="$prog" '{ t += $1; if ($2 > m) m = $2 } END {
    printf "%-16s mean %.3f s over %d runs, peak RSS %.1f MiB\n", name, t / NR, NR, m / 1024 }'
done
