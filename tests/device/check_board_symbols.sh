#!/usr/bin/env bash
# check_board_symbols.sh BOARD_LIBRARY [PROGRAM_FILE...] [-- FRONT_END_FILE...]
#
# The program reaches the board only through the acquisition library's six
# operations, and only `device` calls them:
#  1. the board library exports exactly those six (besides linker markers);
#  2. of the symbols each program file (executable, static library or
#     object) leaves undefined, the ones the board library defines, hidden
#     ones included, are only those six; and the file does use the board;
#  3. each front-end file (after --) leaves none of the six undefined: it
#     reaches the board through device::Board alone.
set -euo pipefail

SIX=(ADC_GetScan ADC_QueryCal ADC_SetCal ADC_SetConfig GetDevices QueryDeviceInfo)
# Defined by the linker or the C runtime start files in any library.
MARKERS='_init|_fini|_edata|_end|__bss_start|__dso_handle|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__TMC_END__|__GNU_EH_FRAME_HDR|__FRAME_END__|DW\.ref\..*'

usage='usage: check_board_symbols.sh BOARD_LIBRARY [PROGRAM_FILE...] [-- FRONT_END_FILE...]'
board=${1:?$usage}
shift
programs=()
while [[ $# -gt 0 && "$1" != -- ]]; do
  programs+=("$1")
  shift
done
[[ $# -gt 0 ]] && shift
front_ends=("$@")
failed=0

# Symbol names from nm output, without version suffixes.
names() { awk 'NF >= 2 { print $NF }' | sed 's/@.*//' | LC_ALL=C sort -u; }
fail() { echo "FAIL: $*"; failed=1; }

for file in "$board" "${programs[@]}" "${front_ends[@]}"; do
  [[ -f "$file" ]] || { echo "FAIL: $file does not exist (build it first)"; exit 1; }
done

six=$(printf '%s\n' "${SIX[@]}" | LC_ALL=C sort)
exported=$(nm -D --defined-only "$board" | names | grep -vxE "$MARKERS" || true)
if [[ "$exported" != "$six" ]]; then
  fail "$board exports other than the six operations:"
  diff <(echo "$six") <(echo "$exported") | sed -n 's/^[<>] /  /p' || true
else
  echo "ok: $board exports exactly: $(echo $six)"
fi

# What the board's code defines, hidden symbols included, less what the
# standard runtime it links against also provides.
runtime=$(ldd "$board" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }')
standard=$(for lib in $runtime; do nm -D --defined-only "$lib"; done | names)
defined=$({ nm --defined-only "$board" 2>/dev/null || true; nm -D --defined-only "$board"; } | names |
  grep -vxE "$MARKERS" || true)
own=$(LC_ALL=C comm -23 <(echo "$defined") <(echo "$standard"))

# The board library's symbols a file leaves undefined.
board_symbols_used() {
  local undefined
  case "$1" in
    *.a | *.o) undefined=$(nm --undefined-only "$1" | names) ;;
    *) undefined=$(nm -D --undefined-only "$1" | names) ;;
  esac
  LC_ALL=C comm -12 <(echo "$undefined") <(echo "$own") | sed '/^$/d'
}

for program in "${programs[@]}"; do
  used=$(board_symbols_used "$program")
  beyond=$(LC_ALL=C comm -23 <(echo "$used") <(echo "$six") | sed '/^$/d')
  if [[ -n "$beyond" ]]; then
    fail "$program reaches the board beyond the six: $(echo "$beyond" | c++filt | paste -sd ' ')"
  elif [[ -z "$used" ]]; then
    fail "$program uses none of the six operations: is it the program linked to the board?"
  else
    echo "ok: $program reaches the board only through: $(echo $used)"
  fi
done

# Of the six: the board library also holds code of ours that a front end
# shares (the file writer), which is no call to the board.
for file in "${front_ends[@]}"; do
  used=$(LC_ALL=C comm -12 <(board_symbols_used "$file") <(echo "$six") | sed '/^$/d')
  if [[ -n "$used" ]]; then
    fail "$file calls the board itself, not through device::Board: $(echo "$used" | c++filt | paste -sd ' ')"
  else
    echo "ok: $file leaves the board to device::Board"
  fi
done

exit $failed
