#!/usr/bin/env bash
# Runs every benchmark program once, briefly, so that none can rot unseen
# (CI runs it; `make bench-smoke` too):
#   bench/smoke.sh [build-dir]                     (default: build)
# The Google Benchmark programs (the build lists them in
# bench/google-benchmark.txt) run with a minimum time of 0 and one
# repetition, bench_input_latency with 2 clicks; the start-up scripts run
# with 2 runs or pairs. Each has a time limit; a hang, a failed exit or a
# benchmark that reports an error fails the whole run, as does a program in
# bench/ that nothing here runs.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
BIN=$BUILD/bin
LIMIT=${BENCH_SMOKE_LIMIT:-300}
here=$(realpath "$(dirname "$0")")
for list in programs google-benchmark; do
  [[ -f $BUILD/bench/$list.txt ]] || { echo "smoke.sh: no $BUILD/bench/$list.txt; configure with benchmark installed" >&2; exit 2; }
done

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
ran=()

run() { # NAME COMMAND...
  local name=$1
  shift
  echo "== $name"
  local status=0
  (cd "$work" && timeout "$LIMIT" "$@") >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  if ((status == 124)); then
    echo "smoke.sh: $name did not end within $LIMIT s" >&2
    failed=1
  elif ((status != 0)); then
    echo "smoke.sh: $name exited with $status" >&2
    failed=1
  elif grep -q 'ERROR OCCURRED' "$work/out"; then
    echo "smoke.sh: $name reported an error" >&2
    failed=1
  fi
}

while read -r program; do
  [[ -n $program ]] || continue
  args=(--benchmark_min_time=0 --benchmark_repetitions=1)
  [[ $program == bench_input_latency ]] && args+=(--clicks=2)
  run "$program" "$BIN/$program" "${args[@]}"
  ran+=("$program")
done <"$BUILD/bench/google-benchmark.txt"

# The whole-process start-up comparisons and the helpers they run.
run bench/ui/startup.sh bash "$here/ui/startup.sh" "$BUILD" 2
ran+=(startup_compare startup_wizard startup_bare startup_first_page)
run bench/cli/startup.sh bash "$here/cli/startup.sh" "$BUILD" 2
ran+=(startup_core startup_gui_pdf)
# The history's stores with a few thousand records (a server of its own for
# PostgreSQL, as the tests start one).
run history_bench "$BIN/history_bench" 3000
ran+=(history_bench)
# history add's memory for many large records (one held at a time).
run bench/history/add_memory.sh bash "$here/history/add_memory.sh" "$BUILD" 10 12

while read -r program; do
  [[ -n $program ]] || continue
  if [[ " ${ran[*]} " != *" $program "* ]]; then
    echo "smoke.sh: nothing here runs the benchmark program $program; add it to bench/smoke.sh" >&2
    failed=1
  fi
done <"$BUILD/bench/programs.txt"

if ((failed)); then
  echo "smoke.sh: FAILED" >&2
  exit 1
fi
echo "smoke.sh: every benchmark program ran"
