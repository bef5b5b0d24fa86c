#!/usr/bin/env bash
# A board whose every second scan fails with status 31: the live reading
# shows "Error 31" and, on the next good scan, a voltage again.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD, \"scan_status\": 31, \"fail_every\": 2"
start_x
apply_volts -9.5
start_wizard

to_offset_page
wait_field "$(observed_edit)" '^Error 31$' "the Offset page's reading of a failing scan" >/dev/null
wait_field "$(observed_edit)" '^-9\.49[0-9]{3}$' "the Offset page's reading after the failure" >/dev/null
wait_field "$(observed_edit)" '^Error 31$' "the next failing scan" >/dev/null
apply_volts -9.4
wait_field "$(observed_edit)" '^-9\.39[0-9]{3}$' "the reading following the source after failures" >/dev/null

# Every failure was a scan the board reported, and the wizard kept asking.
failed=$(grep -c '"call": *"ADC_GetScan".*"status": *31' "$ORVEX_SIM_LOG" || true)
good=$(grep -c '"call": *"ADC_GetScan".*"status": *0' "$ORVEX_SIM_LOG" || true)
if [ "$failed" -lt 2 ] || [ "$good" -lt 2 ]; then
  fail "the call log shows $failed failed and $good good scans"
fi
note "$failed failed and $good good scans while the page was open"

click "$(cancel_button)"
wait_closed "Cancel and Exit"
