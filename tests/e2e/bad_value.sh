#!/usr/bin/env bash
# A typed value that is not a number sends the user back to the page where
# it is typed, with the typed text kept and the live reading running; once
# corrected, the run goes on and calibrates. Escape then leaves without
# writing anything.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x
apply_volts -9.5
start_wizard

click "$(next_button)" # Overview -> Select Range
click "$(next_button)" # Select Range -> Offset
wait_field "$(observed_edit)" '^-9\.49[0-9]{3}$' "the Offset page's reading of -9.5 V" >/dev/null
type_into "$(expected_edit)" abc
press Return
# Still the Offset page: the Gain page would show its own 0.0 here.
wait_field "$(expected_edit)" '^abc$' "the Offset page after Next with 'abc'" >/dev/null
apply_volts -9.4
wait_field "$(observed_edit)" '^-9\.39[0-9]{3}$' "the Offset page's reading after going back" >/dev/null

apply_volts -9.5
wait_field "$(observed_edit)" '^-9\.49[0-9]{3}$' "the Offset page's reading of -9.5 V" >/dev/null
type_into "$(expected_edit)" -9.5
press Return
wait_field "$(expected_edit)" '^0\.0$' "the Gain page after Next with -9.5" >/dev/null

# The same on the Gain page: 'abc' keeps the user there, not on Confirm.
apply_volts 9.5
wait_field "$(observed_edit)" '^9\.49[0-9]{3}$' "the Gain page's reading of 9.5 V" >/dev/null
type_into "$(expected_edit)" abc
press Return
wait_field "$(expected_edit)" '^abc$' "the Gain page after Next with 'abc'" >/dev/null
apply_volts 9.4
wait_field "$(observed_edit)" '^9\.39[0-9]{3}$' "the Gain page's reading after going back" >/dev/null

apply_volts 9.5
wait_field "$(observed_edit)" '^9\.49[0-9]{3}$' "the Gain page's reading of 9.5 V" >/dev/null
type_into "$(expected_edit)" 9.5
press Return
# Confirm: the correction made from the corrected values is right.
apply_volts 5
volts=$(confirm_reads 5)
note "Confirm page reads $volts V for 5 V applied"

press Escape # Cancel and Exit
wait_closed "Escape"
[ -z "$(ls -A "$WORK/cwd")" ] || fail "Cancel wrote a file: $(ls "$WORK/cwd")"
[ "$(count_calls ADC_SetCal)" = 1 ] || fail "the wizard sent a calibration to the board after start-up"
