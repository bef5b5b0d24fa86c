#!/usr/bin/env bash
# check_board_symbols.sh BOARD_LIBRARY [PROGRAM_FILE...]
#
# The program reaches the board only through the acquisition library's six
# operations:
#  1. the board library exports exactly those six (besides linker markers);
#  2. of the symbols each program file (executable, static library or
#     object) leaves undefined, the ones the board library defines, hidden
#     ones included, are only those six; and the file does use the board.
set -euo pipefail

SIX=(ADC_GetScan ADC_QueryCal ADC_SetCal ADC_SetConfig GetDevices QueryDeviceInfo)
# Defined by the linker or the C runtime start files in any library.
MARKERS='_init|_fini|_edata|_end|__bss_start|__dso_handle|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__TMC_END__|__GNU_EH_FRAME_HDR|__FRAME_END__|DW\.ref\..*'

board=${1:?usage: check_board_symbols.sh BOARD_LIBRARY [PROGRAM_FILE...]}
shift
failed=0

# Symbol names from nm output, without version suffixes.
names() { awk 'NF >= 2 { print $NF }' | sed 's/@.*//' | LC_ALL=C sort -u; }
fail() { echo "FAIL: $*"; failed=1; }

for file in "$board" "$@"; do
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

for program in "$@"; do
  case "$program" in
    *.a | *.o) undefined=$(nm --undefined-only "$program" | names) ;;
    *) undefined=$(nm -D --undefined-only "$program" | names) ;;
  esac
  used=$(LC_ALL=C comm -12 <(echo "$undefined") <(echo "$own"))
  beyond=$(LC_ALL=C comm -23 <(echo "$used") <(echo "$six") | sed '/^$/d')
  if [[ -n "$beyond" ]]; then
    fail "$program reaches the board beyond the six: $(echo "$beyond" | c++filt | paste -sd ' ')"
  elif [[ -z "$used" ]]; then
    fail "$program uses none of the six operations: is it the program linked to the board?"
  else
    echo "ok: $program reaches the board only through: $(echo $used)"
  fi
done

exit $failed
