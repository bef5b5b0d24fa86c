#!/usr/bin/env bash
# A checkout without the DCC schemas says so at configure time as a CMake
# warning that names where they go, rather than as one note among many.
# usage: configure_warning.sh CMAKE SOURCE-DIR
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/syscal-configure.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$1" -S "$2" -B "$work/build" -G Ninja -DSYSCAL_DCC_SCHEMA_DIR="$work/no-schemas" >"$work/out" 2>"$work/err" || {
  cat "$work/out" "$work/err" >&2
  echo "FAIL: configuring without the schemas failed" >&2
  exit 1
}
warning=$(awk '/^CMake Warning/ { on = 1 } on { print } on && /^$/ && ++blank == 2 { exit }' "$work/err")
failures=0
grep -q 'DCC schema not found' <<<"$warning" || {
  echo "FAIL: no CMake warning says that the DCC schemas are missing; stderr was:" >&2
  cat "$work/err" >&2
  failures=1
}
for part in dcc.xsd SI_Format.xsd SYSCAL_DCC_SCHEMA_DIR; do
  grep -q "$part" <<<"$(tr -s ' \n' ' ' <<<"$warning")" || {
    echo "FAIL: the warning does not name $part: $warning" >&2
    failures=1
  }
done
((failures == 0))
