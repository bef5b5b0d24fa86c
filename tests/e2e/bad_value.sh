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

to_offset_page
enter_point -9.5 '^-9\.49[0-9]{3}$' abc "the Offset page"
refused_on_page abc -9.4 '^-9\.39[0-9]{3}$' "the Offset page"
enter_point -9.5 '^-9\.49[0-9]{3}$' -9.5 "the Offset page"
on_gain_page

# The same on the Gain page: 'abc' keeps the user there, not on Confirm.
enter_point 9.5 '^9\.49[0-9]{3}$' abc "the Gain page"
refused_on_page abc 9.4 '^9\.39[0-9]{3}$' "the Gain page"
enter_point 9.5 '^9\.49[0-9]{3}$' 9.5 "the Gain page"
# Confirm: the correction made from the corrected values is right.
apply_volts 5
volts=$(confirm_reads 5)
note "Confirm page reads $volts V for 5 V applied"

press Escape # Cancel and Exit
wait_closed "Escape"
[ -z "$(ls -A "$WORK/cwd")" ] || fail "Cancel wrote a file: $(ls "$WORK/cwd")"
[ "$(count_calls ADC_SetCal)" = 1 ] || fail "the wizard sent a calibration to the board after start-up"
