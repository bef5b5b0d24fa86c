#!/usr/bin/env bash
# The two windows' sizes include the window manager's frame: without a
# window manager the device selection dialog is 265 x 196 and the wizard
# 561 x 280 inside; under one (openbox) the same sizes are their outer
# sizes, the frame's share taken from the client area, the wizard's
# smallest size likewise, and each window is centred on the screen by its
# frame. The buttons then stand where the client area's corner puts them.
# WINDOW_FRAME_SHOTS, when set, is where pictures of the screen go (a path
# prefix; -no.png and -yes.png are added), to look at the windows.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

for tool in openbox xprop xwininfo; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed; scripts/install-deps installs it"
done

WM_PID=""
stop_wm() {
  if [ -n "$WM_PID" ]; then
    kill "$WM_PID" 2>/dev/null || true
    wait "$WM_PID" 2>/dev/null || true
  fi
}
trap 'rc=$?; stop_wm; (exit $rc); e2e_cleanup' EXIT

# Two compatible boards: the reserved index cannot choose, so the dialog asks.
cat >"$ORVEX_SIM_BOARDS" <<'JSON'
{"boards": [
  {"index": 0, "product_id": "0x8040", "name": "VR-3040", "hardware_table": true},
  {"index": 2, "product_id": "0x8140", "name": "VR-3060", "hardware_table": true}
]}
JSON

# "X Y W H" of the window's client area on the screen.
client_of() {
  xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /^ *Width/ { w = $2 } /^ *Height/ { h = $2 }
    END { printf "%d %d %d %d\n", x, y, w, h }'
}

# "LEFT RIGHT TOP BOTTOM" of the window manager's frame; zeros without one.
frame_of() {
  local extents
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  echo "${extents:-0 0 0 0}"
}

# "X Y W H" of the window with its frame.
outer_of() {
  local x y w h l r t b
  read -r x y w h < <(client_of "$1")
  read -r l r t b < <(frame_of "$1")
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

# Waits until the window's outer size is W x H (a program sizes itself to
# its frame only once the frame is known), then checks that it is centred
# on the 1024 x 768 screen by its frame, to a pixel. Prints "X Y W H" of its client area.
expect_outer() {
  local id=$1 want_w=$2 want_h=$3 what=$4 x y w h deadline=$(($(now_ms) + 5000))
  while :; do
    read -r x y w h < <(outer_of "$id")
    [ "$w $h" = "$want_w $want_h" ] && break
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what is ${w} x ${h} with its frame, not ${want_w} x ${want_h}"
    sleep 0.05
  done
  # Within a pixel of the middle either way.
  local off_x=$((2 * x + w - 1024)) off_y=$((2 * y + h - 768))
  if [ "${off_x#-}" -gt 2 ] || [ "${off_y#-}" -gt 2 ]; then
    fail "$what is not centred by its frame: at $x,$y, ${w} x ${h} on 1024 x 768"
  fi
  client_of "$id"
}

# "W H" of the smallest client area the window asks its window manager for.
minimum_of() {
  xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p'
}

# One run: the dialog at its size, Go, the wizard at its size, then Cancel
# clicked where the client area's corner puts it ends the program.
# WITH_FRAME says whether a window manager frames the windows.
check_run() {
  local with_frame=$1 dialog cw ch l r t b min_w min_h
  launch_syscal
  dialog=$(wait_window '^Device Selection$' "the device selection dialog")
  read -r _ _ cw ch < <(expect_outer "$dialog" 265 196 "the device selection dialog")
  read -r l r t b < <(frame_of "$dialog")
  if [ "$with_frame" = yes ]; then
    [ $((l + r + t + b)) -gt 0 ] || fail "the window manager drew no frame round the dialog"
  else
    [ "$cw $ch" = "265 196" ] || fail "without a frame the dialog is ${cw} x ${ch} inside, not 265 x 196"
  fi
  # Go sits at 8,8 in the panel along the dialog's right edge, 89 wide.
  xdotool mousemove --window "$dialog" $((cw - 89 + 8 + 36)) 20 click 1

  W=$(wait_window "^${E2E_TITLE}\$" "the wizard's window")
  read -r _ _ WIN_WIDTH WIN_HEIGHT < <(expect_outer "$W" 561 280 "the wizard's window")
  read -r l r t b < <(frame_of "$W")
  read -r min_w min_h < <(minimum_of "$W")
  [ "$min_w $min_h" = "$((560 - l - r)) $((280 - t - b))" ] ||
    fail "the wizard's smallest client area is ${min_w} x ${min_h}, not 560 x 280 less the frame"
  [ "$with_frame" = yes ] || [ "$WIN_WIDTH $WIN_HEIGHT" = "561 280" ] ||
    fail "without a frame the wizard is ${WIN_WIDTH} x ${WIN_HEIGHT} inside, not 561 x 280"
  if [ -n "${WINDOW_FRAME_SHOTS:-}" ]; then
    xdotool mousemove 0 0
    capture_settled root "$WINDOW_FRAME_SHOTS-$with_frame.png"
  fi
  focus_wizard
  click "$(cancel_button)"
  wait_closed "Cancel and Exit clicked at its place"
}

start_x
check_run no

openbox --sm-disable >/dev/null 2>&1 &
WM_PID=$!
deadline=$(($(now_ms) + 10000))
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  kill -0 "$WM_PID" 2>/dev/null || fail "openbox ended at start"
  [ "$(now_ms)" -lt "$deadline" ] || fail "openbox did not manage the screen within 10 s"
  sleep 0.05
done
check_run yes
