#!/usr/bin/env bash
# The bench source beside a terminal: its box follows the voltage the
# command sets, Enter writes what the box shows, and a typed voltage the
# knob cannot set stays in the box unwritten until it is corrected.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ -x "${E2E_BENCH:-}" ] || fail "E2E_BENCH must name the built orvex-bench (got '${E2E_BENCH:-}')"

# What the box holds: Ctrl+A in it selects the number (a spin box does not
# offer that selection as the X primary one) and Ctrl+C copies it.
box_text() { shown_by clipboard xdotool key --delay 0 ctrl+a ctrl+c; }

wait_box() {
  local regex=$1 what=$2 text="" deadline=$(($(now_ms) + 10000))
  until text=$(box_text) && [[ $text =~ $regex ]]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what: expected /$regex/ in the box, saw '$text'"
    sleep 0.05
  done
}

wait_source() {
  local want=$1 what=$2 deadline=$(($(now_ms) + 5000))
  until [ "$(cat "$ORVEX_SIM_SOURCE" 2>/dev/null)" = "$want" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what: the source file holds '$(cat "$ORVEX_SIM_SOURCE")', not '$want'"
    sleep 0.05
  done
}

type_in_box() {
  xdotool key --delay 0 ctrl+a
  xdotool type --delay 15 -- "$1"
  press Return
}

start_x
apply_volts 1.234
# Its output goes where a failure shows the program's output.
(exec env QT_QPA_PLATFORM=xcb "$E2E_BENCH") >"$WORK/syscal.log" 2>&1 &
APP_PID=$!
W=$(wait_window '^Bench Source$' "the bench source's window")
focus_wizard
wait_box '^1\.234$' "at start"

# Set from the terminal: the box shows it, not the voltage it started with.
apply_volts -7.5
wait_box '^-7\.500$' "after orvex-sim-source -7.5"

# The same voltage in other words, as an editor might leave it: Enter
# writes what the box shows although the voltage did not change.
printf -- '-7.50\n' >"$ORVEX_SIM_SOURCE"
press Return
wait_source "-7.5" "Enter on the box"

# Too much for the knob: kept as typed, nothing written.
type_in_box 99
wait_box '^99$' "99 typed and Enter"
[ "$(cat "$ORVEX_SIM_SOURCE")" = "-7.5" ] || fail "99 V was written: $(cat "$ORVEX_SIM_SOURCE")"

type_in_box 2
wait_source "2" "2 typed and Enter"
wait_box '^2\.000$' "after 2 was applied"
