#!/usr/bin/env bash
# The memory `history add` takes for many large records: it reads them one
# at a time, so adding COPIES copies of one large record (a verification of
# POINTS check points of 10,000 readings each) must peak at most 25 % above
# adding it once (before it held them all: 12 records of 16 MB took 847 MB).
#   bench/history/add_memory.sh [build-dir] [POINTS] [COPIES]
# Prints both peaks (maximum resident set, from /usr/bin/time) and fails
# when the goal is missed. The records are read, audited and added one at a
# time (twice: audited first, then added in one transaction, each still the
# bytes audited). With the defaults (40 points: 5.7 MiB, 12 copies) on the
# development machine: one record 54 MB, twelve 59 MB; before, when every
# record was held until the transaction, twelve took 128 MB. bench/smoke.sh
# runs it with 10 points.
set -euo pipefail
BUILD=$(realpath "${1:-build}")
POINTS=${2:-40}
COPIES=${3:-12}
BIN=$BUILD/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

at=()
for ((i = 1; i <= POINTS; i++)); do
  at+=(--at "$(awk -v i="$i" -v n="$POINTS" 'BEGIN { printf "%.3f", -9 + 18 * i / (n + 1) }')")
done
ORVEX_SIM_SOURCE=$work/source "$BIN/syscal-cli" verify --range 1 "${at[@]}" --samples 10000 --raw \
  --tolerance 1000 --record big.json --apply-command "$BIN/orvex-sim-source {volts}" >/dev/null 2>verify.err ||
  { cat verify.err >&2; exit 1; }
names=()
for ((i = 1; i <= COPIES; i++)); do
  cp big.json "copy$i.json"
  names+=("copy$i.json")
done

peak() { # STORE RECORD... -> the peak in KiB
  local store=$1
  shift
  /usr/bin/time -f %M -o peak.txt "$BIN/syscal-cli" history add "$@" --history "sqlite:$work/$store" >/dev/null
  cat peak.txt
}
one=$(peak one.sqlite copy1.json)
all=$(peak all.sqlite "${names[@]}")
echo "history add: one record of $(($(stat -c %s big.json) / 1024)) KiB: $one KiB at its peak; $COPIES of them: $all KiB"
if ((all * 4 > one * 5)); then
  echo "add_memory.sh: $COPIES records take more than 25 % above one: they are held together" >&2
  exit 1
fi
