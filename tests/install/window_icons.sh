#!/usr/bin/env bash
# The wizard and the bench source each give the window manager an icon (the
# one their menu entries name), so neither shows a generic one: both run on a
# private X server and the _NET_WM_ICON property of each window is read back.
#
# usage: window_icons.sh SYSCAL ORVEX_BENCH   (the built programs)
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 SYSCAL ORVEX_BENCH" >&2
  exit 2
fi
for tool in Xvfb xdotool xprop; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed; scripts/install-deps installs it" >&2
    exit 77
  fi
done

# Seconds allowed for a program to show its window.
START_TIMEOUT=60

work=$(mktemp -d "${TMPDIR:-/tmp}/syscal-icons.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

unset WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR=$work/runtime
export ORVEX_SIM_SOURCE=$work/source
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A display number nobody uses: Xvfb picks it and writes it on fd 3.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || {
  cat "$work/xvfb.log" >&2
  echo "FAIL: Xvfb did not start" >&2
  exit 1
}
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# Prints the visible window of process $1, or nothing after START_TIMEOUT.
window_of() {
  local pid=$1 deadline=$((SECONDS + START_TIMEOUT)) id
  while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do
    id=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return
    fi
    sleep 0.2
  done
}

for program in "$@"; do
  name=$(basename "$program")
  "$program" >"$work/$name.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=$(window_of "$pid")
  if [ -z "$window" ]; then
    fail "$name showed no window; its output:"$'\n'"$(cat "$work/$name.out")"
    continue
  fi
  # The property is width, height, then width x height ARGB pixels, for each
  # size; an icon that drew nothing would be all transparent.
  icon=$(xprop -id "$window" -notype 32c _NET_WM_ICON)
  read -r -a numbers <<<"$(sed 's/^[^=]*= *//; s/,/ /g' <<<"$icon")"
  if [[ "$icon" != *=* ]] || ((${#numbers[@]} < 3)); then
    fail "$name's window has no icon: $icon"
    continue
  fi
  width=${numbers[0]} height=${numbers[1]}
  if ((width < 16 || height < 16 || ${#numbers[@]} < 2 + width * height)); then
    fail "$name's icon is ${width}x${height} with $((${#numbers[@]} - 2)) pixels"
    continue
  fi
  opaque=0
  for ((i = 2; i < 2 + width * height; i++)); do
    ((numbers[i] >> 24 & 0xff)) && opaque=$((opaque + 1))
  done
  ((opaque > 0)) || fail "$name's ${width}x${height} icon is fully transparent"
  kill "$pid" 2>/dev/null || true
done

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "both windows show their icons"
