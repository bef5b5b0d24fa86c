#!/usr/bin/env bash
# Ended by a signal while the table is being flushed to disk, the whole
# table already in a temporary file beside the name: the wizard dies by
# that signal as it would have, no temporary file is left, and a file it was
# replacing keeps its former bytes (a new name stays free). The disk is held
# by e2e_slow_sync, loaded into the real program with LD_PRELOAD.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

[ -r "${E2E_SLOW_SYNC:-}" ] || fail "E2E_SLOW_SYNC must name the built e2e_slow_sync library"

board_scenario "\"hardware_table\": true, $TYPICAL_BOARD"
start_x

# Runs a calibration to Finish on tables/cal.bin (holding FORMER random
# bytes first when FORMER is "former"), sends SIGNAL once the table is
# being flushed, and checks the program ended by it with STATUS.
kill_while_saving() {
  local signal=$1 status=$2 former=$3 folder="$WORK/tables" held="$WORK/held" temporary size
  local table="$folder/cal.bin"
  rm -rf "$folder" "$held"
  mkdir "$folder"
  if [ "$former" = former ]; then
    head -c 4099 /dev/urandom >"$table"
    cp "$table" "$WORK/former.bin"
  fi
  # A script's background job ignores SIGINT; a user's Ctrl+C reaches the
  # program in the foreground, where it is not ignored. The sanitized build's
  # runtime must come first among the libraries, which a preload changes.
  start_wizard LD_PRELOAD="$E2E_SLOW_SYNC" E2E_HELD_SYNC="$held" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" env --default-signal="$signal"
  walk_to_save >/dev/null
  type_into "$(cal_file_edit)" "$table"
  click "$(next_button)" # Finish
  if [ "$former" = former ]; then
    local box
    box=$(wait_window '^Save Calibration File As\.\.\.$' "the question before replacing $table")
    timeout 5 xdotool windowfocus --sync "$box" || fail "the question did not take the keyboard focus"
    press alt+y
  fi

  local deadline=$(($(now_ms) + 10000))
  until [ -e "$held" ]; do
    kill -0 "$APP_PID" 2>/dev/null || fail "SIG$signal: the wizard ended before flushing the table"
    [ "$(now_ms)" -lt "$deadline" ] || fail "SIG$signal: the table was not being flushed 10 s after Finish"
    sleep 0.05
  done
  temporary=$(cat "$held")
  [ "$(dirname "$temporary")" = "$folder" ] || fail "SIG$signal: the table was written to $temporary, not beside $table"
  size=$(stat -c %s "$temporary")
  [ "$size" = 131072 ] || fail "SIG$signal: the temporary file holds $size bytes while flushed, not 131072"

  kill -s "$signal" "$APP_PID"
  wait_closed "SIG$signal (death by it)" "$status"

  local left
  left=$(cd "$folder" && find . -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  if [ "$former" = former ]; then
    [ "$left" = "cal.bin " ] || fail "SIG$signal: the folder holds '$left', not cal.bin alone"
    cmp -s "$table" "$WORK/former.bin" || fail "SIG$signal: $table lost its former bytes"
  else
    [ -z "$left" ] || fail "SIG$signal: the folder holds '$left', not nothing"
  fi
  note "SIG$signal while flushing over a ${former} name: ended with $status, nothing left behind"
}

kill_while_saving TERM 143 former
kill_while_saving INT 130 new
