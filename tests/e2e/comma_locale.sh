#!/usr/bin/env bash
# A user whose locale writes decimals with a comma: readings and the
# function text use the comma, "-9.5" is not a number there (the Offset page
# stays), "-9,5" is; the table written from comma input calibrates the board.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' ||
  fail "the de_DE.UTF-8 locale is missing; scripts/install-deps generates it"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x
apply_volts -9.5
start_wizard LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8

to_offset_page
enter_point -9.5 '^-9,49[0-9]{3}$' -9.5 "the Offset page (with a comma)"
refused_on_page -9.5 -9.4 '^-9,39[0-9]{3}$' "the Offset page"
enter_point -9.5 '^-9,49[0-9]{3}$' -9,5 "the Offset page"
on_gain_page
enter_point 9.5 '^9,49[0-9]{3}$' 9,5 "the Gain page" # Gain -> Confirm
apply_volts 5
volts=$(confirm_reads 5)
press Return # Confirm -> Save
func=$(wait_field "$(func_memo)" '^CalCounts = [0-9]+,[0-9]+ \* RawCounts - -?[0-9]+(,[0-9]+)?$' \
  "the function text with commas")
note "Save page shows: $func"

type_into "$(cal_file_edit)" "$WORK/table.bin"
click "$(next_button)" # Finish
wait_closed "Finish"
result=$(probe_worst "$WORK/table.bin")
read -r worst at <<<"$result"
[ "$worst" -le 1 ] || fail "with the table the board reads $worst counts off the ideal at $at V"
