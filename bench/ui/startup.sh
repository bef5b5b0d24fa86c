#!/usr/bin/env bash
# Start-up of the wizard against a bare Qt window of the same size and
# against a window showing only its first page (the floor), as whole
# processes run in turn. The one goal is the wizard against the floor (what
# the first page's text costs is no part of it); the figures against the bare
# window are for reference:
#   bench/ui/startup.sh [build-dir] [pairs]        (defaults: build, 30)
# Time is from start to the first shown window and out again (each program
# quits once it has painted); the ratio is the median of the pairs' ratios,
# the memory the median difference of their peak resident sets.
# STARTUP_INSTRUCTIONS=1 also counts both programs' instructions under
# callgrind: one run each, the same on a loaded machine.
# Offscreen, 40 pairs, the wizard against the floor (median wall ratio, the
# shared 2-core machine): one form class building every page 1.115 and 1.102
# (55-56 ms); pages as objects, one board class 1.092 and 1.108 (56 ms).
# Runs under QT_QPA_PLATFORM (offscreen unless set), on the simulated board's
# default world and an applied voltage from a file of its own.
set -euo pipefail
BIN=${1:-build}/bin
PAIRS=${2:-30}
FLOOR_GOAL=1.15

for prog in startup_compare startup_wizard startup_bare startup_first_page; do
  [[ -x $BIN/$prog ]] || { echo "startup.sh: $BIN/$prog is missing; make bench builds it" >&2; exit 2; }
done

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ORVEX_SIM_BOARDS=
unset ORVEX_SIM_LOG
SOURCE_DIR=$(mktemp -d)
trap 'rm -rf "$SOURCE_DIR"' EXIT
export ORVEX_SIM_SOURCE=$SOURCE_DIR/source

OUT=$("$BIN/startup_compare" "$PAIRS" "$BIN/startup_wizard" "$BIN/startup_bare")
echo "$OUT" | sed 's/^program /wizard  /; s/^yardstick/bare     /'

verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal) ? "met" : "missed" }'; }
echo
printf 'wizard against bare (no goal): cpu %s, wall %s, memory %s MiB\n' \
  "$(echo "$OUT" | awk '/^cpu ratio/ { print $3 }')" "$(echo "$OUT" | awk '/^wall ratio/ { print $3 }')" \
  "$(echo "$OUT" | awk '/^peak difference/ { print $3 }')"

# The floor: a window with nothing but what the wizard's first page shows.
FLOOR=$("$BIN/startup_compare" "$PAIRS" "$BIN/startup_first_page" "$BIN/startup_bare")
printf 'floor, the first page alone against bare: cpu %s, wall %s, memory %s MiB\n' \
  "$(echo "$FLOOR" | awk '/^cpu ratio/ { print $3 }')" "$(echo "$FLOOR" | awk '/^wall ratio/ { print $3 }')" \
  "$(echo "$FLOOR" | awk '/^peak difference/ { print $3 }')"

# The wizard against that floor, the goal that holds while the first page
# draws text.
ABOVE=$("$BIN/startup_compare" "$PAIRS" "$BIN/startup_wizard" "$BIN/startup_first_page")
above=$(echo "$ABOVE" | awk '/^wall ratio/ { print $3 }')
printf 'goal: wizard against the first page alone, wall ratio <= %s   %s (%s), cpu %s\n' \
  "$FLOOR_GOAL" "$above" "$(verdict "$above" "$FLOOR_GOAL")" "$(echo "$ABOVE" | awk '/^cpu ratio/ { print $3 }')"

if [[ ${STARTUP_INSTRUCTIONS:-0} == 1 ]]; then
  command -v valgrind >/dev/null || { echo "startup.sh: valgrind is needed for STARTUP_INSTRUCTIONS=1" >&2; exit 2; }
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" 2>&1 >/dev/null |
      awk '/Collected/ { print $4 }'
  }
  a=$(count "$BIN/startup_wizard")
  b=$(count "$BIN/startup_bare")
  awk -v a="$a" -v b="$b" 'BEGIN { printf "instructions: wizard %.1f M, bare %.1f M, ratio %.3f\n", a / 1e6, b / 1e6, a / b }'
fi
