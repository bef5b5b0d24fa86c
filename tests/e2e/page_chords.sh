#!/usr/bin/env bash
# Keyboard chords other than Ctrl+Tab and Ctrl+Shift+Tab, and the wheel,
# change no page: on the Offset page each one leaves the reading running,
# following the applied voltage; then Ctrl+Tab itself goes to the Gain page
# through its enter handling (a fresh expected value and a running reading).
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x
start_wizard
to_offset_page

chords=(ctrl+alt+Tab ctrl+super+Tab ctrl+alt+shift+Tab ctrl+super+shift+Tab ctrl+Next ctrl+Prior wheel)
volts=(1 -2 3 -4 5 -6 7)
for i in "${!chords[@]}"; do
  chord=${chords[$i]}
  click "$(expected_edit)"
  if [ "$chord" = wheel ]; then
    xdotool click 5 click 4
  else
    press "$chord"
  fi
  apply_volts "${volts[$i]}"
  # The board reads 23 counts (7 mV) high: the reading is within 10 mV.
  deadline=$(($(now_ms) + 5000))
  until reading=$(read_volts "the Offset page's reading after $chord") && near "$reading" "${volts[$i]}" 0.01; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "after $chord the Offset page shows $reading for ${volts[$i]} V applied"
  done
done

type_into "$(expected_edit)" "7"
press ctrl+Tab
on_gain_page
apply_volts 2
wait_field "$(observed_edit)" '^2[.,][0-9]{5}$' "the Gain page's reading after Ctrl+Tab" >/dev/null
press Escape
wait_closed "Escape on the Gain page"
