#!/usr/bin/env bash
# A range change while the Confirm reading still runs: from the Save page,
# Ctrl+Tab wraps to the Overview, Next leads to the Range page and a click
# on "0-10 Volts" unsets both values. No error box may follow from the
# reading; the wizard goes on, reading the new range on the Offset page,
# and Escape ends it.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x
start_wizard
walk_to_save >/dev/null

click "$(cal_file_edit)"
press ctrl+Tab # wraps round to the Overview
click "$(next_button)" # Overview -> Select Range
click "$(page_at 8 8 121 13)" # the first item of the range list: "0-10 Volts"

# 5 V on 0-10 V: 23 counts high and a gain of 0.9998 read 5.002 V.
apply_volts 5
click "$(next_button)" # Select Range -> Offset
wait_field "$(observed_edit)" '^5[.,]00[0-9]{3}$' "the Offset page's reading on 0-10 V" >/dev/null
if xdotool search --onlyvisible --name '^syscal$' >/dev/null 2>&1; then
  fail "an error box came up after the range change"
fi
press Escape
wait_closed "Escape after the range change"
