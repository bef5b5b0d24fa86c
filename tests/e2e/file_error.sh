#!/usr/bin/env bash
# A table file that cannot be created: Finish shows the error box "Cannot
# create file NAME.", Enter closes it, and the wizard stays on the Save page
# with everything as it was; with another name, Finish writes the table.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x
start_wizard
func=$(walk_to_save)

bad="$WORK/missing/table.bin"
type_into "$(cal_file_edit)" "$bad"
click "$(next_button)" # Finish
box=$(wait_window '^syscal$' "the error box")
[ "$(xprop -id "$box" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')" = "$(printf '0x%x' "$W")" ] ||
  fail "the error box does not belong to the wizard's window"
expect_error_box "$box" "Cannot create file $bad."
press Return
wait_window_gone '^syscal$' "the error box after Enter"

kill -0 "$APP_PID" 2>/dev/null || fail "the wizard closed after the file error"
focus_wizard
wait_field "$(cal_file_edit)" "^$(regex_quote "$bad")\$" "the file name after the error" >/dev/null
wait_field "$(func_memo)" "^$(regex_quote "$func")\$" "the function text after the error" >/dev/null
[ ! -e "$WORK/missing" ] || fail "the failed Finish created the missing folder"

type_into "$(cal_file_edit)" "$WORK/table.bin"
click "$(next_button)" # Finish again
wait_closed "Finish with a good name"
size=$(stat -c %s "$WORK/table.bin" 2>/dev/null || echo none)
[ "$size" = 131072 ] || fail "the table file has $size bytes, not 131072"
[ ! -e "$WORK/missing" ] || fail "Finish created the missing folder"
result=$(probe_worst "$WORK/table.bin")
read -r worst at <<<"$result"
[ "$worst" -le 1 ] || fail "with the table the board reads $worst counts off the ideal at $at V"
