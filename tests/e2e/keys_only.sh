#!/usr/bin/env bash
# A whole calibration with the keyboard alone, as a person does it who never
# touches the mouse: each page puts the focus where one types next, with the
# value there selected, and Enter goes on from there. Only the readings are
# looked at, after each value is typed.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x
apply_volts -9.5 # read at once on entering the Offset page
start_wizard

press Return    # Overview -> Select Range: the focus is on the pages, not in the text
press alt+n     # Select Range -> Offset, by the button's own key
# The key presses the button a moment later; the Offset page, once there,
# reads the board at once (nothing reads it before).
deadline=$(($(now_ms) + 10000))
until [ "$(count_calls ADC_GetScan)" -gt 0 ]; do
  [ "$(now_ms)" -lt "$deadline" ] || fail "Enter then Alt+N from the start did not lead to the Offset page"
  sleep 0.05
done
xdotool type --delay 15 -- -9.5 # over the selected 0.0
wait_field "$(expected_edit)" '^-9\.5$' "the offset point typed over 0.0" >/dev/null
wait_field "$(observed_edit)" '^-9\.4[0-9]{4}$' "the Offset page's reading" >/dev/null
press Return

on_gain_page
apply_volts 9.5
# The check of the Gain page clicked into its field and selected all: the
# focus is back in the field, as entering the page put it.
xdotool type --delay 15 -- 9.5
wait_field "$(expected_edit)" '^9\.5$' "the gain point typed" >/dev/null
wait_field "$(observed_edit)" '^9\.4[0-9]{4}$' "the Gain page's reading" >/dev/null
press Return    # -> Confirm
wait_field "$(observed_edit)" '^9\.[0-9]{5}$' "the Confirm page's reading" >/dev/null
press Return    # Confirm -> Save, the focus on the file name, selected
xdotool type --delay 15 -- "$WORK/table.bin"
press Return    # Finish
wait_closed "Finish by Enter"

[ -f "$WORK/table.bin" ] || fail "Enter on the Save page wrote no table file"
size=$(stat -c %s "$WORK/table.bin")
[ "$size" = 131072 ] || fail "the table file has $size bytes, not 131072"
# Both points were taken as typed: the table makes the board read right.
read -r worst at <<<"$(probe_worst "$WORK/table.bin")"
[ "$worst" -le 1 ] || fail "with the table the board reads $worst counts off the ideal at $at V"
note "keyboard alone: table written, at most $worst count off"
