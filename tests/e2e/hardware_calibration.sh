#!/usr/bin/env bash
# A typical calibration in hardware mode on the ±10 V range, as a technician
# does it: apply -9.5 V, type it, Next; apply 9.5 V, type it, Next; check a
# reading on the Confirm page; save the table under a chosen name, Finish.
# The table, loaded into the board afterwards, must make it read within one
# count of the ideal across the range, while the board alone does not.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x
apply_volts -9.5
start_wizard

if [ "$(count_calls ADC_SetCal)" != 1 ] || ! grep -q '"source": *":1TO1:"' "$ORVEX_SIM_LOG"; then
  fail "start-up should clear the board's calibration with the one-to-one table, and only that"
fi

to_offset_page # ±10 V is the default range

# Offset: the raw reading follows the applied voltage, errors included.
enter_point -9.5 '^-9\.4[0-9]{4}$' -9.5 "the Offset page"

# Gain: a fresh page (its expected field still holds 0.0).
on_gain_page
enter_point 9.5 '^9\.4[0-9]{4}$' 9.5 "the Gain page"

# Confirm: the corrected reading of any applied voltage is within one count.
apply_volts 5
volts=$(confirm_reads 5)
note "Confirm page reads $volts V for 5 V applied"
press Return

# Save: the function text, and a default file name in the working folder
# made of the start-up date and time.
func=$(wait_field "$(func_memo)" '^CalCounts = [0-9]+\.[0-9]+ \* RawCounts - -?[0-9]+(\.[0-9]+)?$' "the function text")
note "Save page shows: $func"
wait_field "$(cal_file_edit)" "^$(regex_quote "$WORK/cwd/")[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}\\.bin\$" \
  "the default file name" >/dev/null
type_into "$(cal_file_edit)" "$WORK/table.bin"
click "$(next_button)"  # Finish
wait_closed "Finish"

[ -f "$WORK/table.bin" ] || fail "Finish wrote no table file"
size=$(stat -c %s "$WORK/table.bin")
[ "$size" = 131072 ] || fail "the table file has $size bytes, not 131072"
[ "$(count_calls ADC_SetCal)" = 1 ] || fail "the wizard sent a calibration to the board after start-up"
[ -z "$(ls -A "$WORK/cwd")" ] || fail "Finish also wrote into the working folder: $(ls "$WORK/cwd")"

# The table in use: within one count of the ideal at every probed voltage.
# The board without it is off by tens of counts, so the check can tell.
with_table=$(probe_worst "$WORK/table.bin")
read -r worst at <<<"$with_table"
[ "$worst" -le 1 ] || fail "with the table the board reads $worst counts off the ideal at $at V"
without_table=$(probe_worst ":1TO1:")
read -r raw_worst raw_at <<<"$without_table"
[ "$raw_worst" -gt 1 ] || fail "the uncalibrated board is already within one count: the check proves nothing"
note "with the table: at most $worst count off; without: $raw_worst counts off at $raw_at V"
