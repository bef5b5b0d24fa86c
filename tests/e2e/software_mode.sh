#!/usr/bin/env bash
# A board without a hardware table: the whole run ends with the correction
# as text on the Save page, no file name to choose, and Finish writes
# nothing. The text, applied by the user's own software to the board's raw
# counts, must calibrate it within one count.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": false, $TYPICAL_BOARD"
start_x
start_wizard

func=$(walk_to_save -9.5 9.5)
note "Save page shows: $func"
[[ $func =~ ^CalCounts\ =\ ([0-9]+\.[0-9]+)\ \*\ RawCounts\ -\ (-?[0-9]+(\.[0-9]+)?)$ ]] ||
  fail "the function text is not 'CalCounts = GAIN * RawCounts - OFFSET': '$func'"
gain=${BASH_REMATCH[1]} subtrahend=${BASH_REMATCH[2]}

# No file name field: clicking where it would be selects nothing that
# looks like one.
if shown=$(read_field "$(cal_file_edit)") && [[ $shown == *.bin ]]; then
  fail "the Save page shows a file name in software mode: '$shown'"
fi

click "$(next_button)" # Finish
wait_closed "Finish"
[ -z "$(ls -A "$WORK/cwd")" ] || fail "Finish wrote a file in software mode: $(ls "$WORK/cwd")"
[ "$(count_calls ADC_QueryCal)" -ge 1 ] || fail "start-up never asked the board for a hardware table"
[ "$(count_calls ADC_SetCal)" = 0 ] || fail "the wizard sent a calibration to a board without a hardware table"

result=$(probe_worst - "$gain" "$subtrahend")
read -r worst at <<<"$result"
[ "$worst" -le 1 ] || fail "the function text leaves the board $worst counts off the ideal at $at V"
result=$(probe_worst -)
read -r raw_worst raw_at <<<"$result"
[ "$raw_worst" -gt 1 ] || fail "the uncalibrated board is already within one count: the check proves nothing"
note "corrected in software: at most $worst count off; raw: $raw_worst counts off at $raw_at V"
