# shellcheck shell=bash
# Shared by the end-to-end runs (sourced, not run): a private X server, the
# wizard started on the simulated board, and a person's hands (xdotool) and
# eyes (xclip reading what a field shows, the board's call log, the files).
#
# Needs from the caller's environment (ctest sets them):
#   E2E_SYSCAL      the built syscal program
#   E2E_SIM_SOURCE  the built orvex-sim-source command
#   E2E_PROBE       the built e2e_probe (the runs that read the board after)
#   E2E_REFERENCE_BOX  the built e2e_reference_box (the runs that expect an
#                   error box)
#   E2E_APP_DIR     optional: the folder syscal starts in
# Everything else lives in a fresh temporary folder, removed on success and
# kept (with a screenshot) on failure.

# shellcheck disable=SC2034  # its variables are for the scripts that source it
set -euo pipefail

E2E_NAME=$(basename "$0" .sh)
E2E_SKIP=77
E2E_TITLE="VR-3040 and VR-3060 System Calibration Utility"

# ---------------------------------------------------------------------------
# Reporting

fail() {
  echo "FAIL ($E2E_NAME): $*" >&2
  exit 1
}

note() { echo "$E2E_NAME: $*"; }

# Milliseconds since the epoch; bash prints EPOCHREALTIME with the locale's
# separator, so both are stripped.
now_ms() {
  local t=${EPOCHREALTIME//[.,]/}
  echo $((t / 1000))
}

# ---------------------------------------------------------------------------
# Tools and the temporary folder

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "SKIP ($E2E_NAME): Xvfb is not installed; scripts/install-deps installs it." >&2
  exit $E2E_SKIP
fi
for tool in xdotool xclip import; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed; scripts/install-deps installs it"
done
for var in E2E_SYSCAL E2E_SIM_SOURCE; do
  [ -x "${!var:-}" ] || fail "$var must name a built program (got '${!var:-}')"
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/syscal-e2e-$E2E_NAME.XXXXXX")
mkdir -m 700 "$WORK/runtime"
mkdir "$WORK/cwd"
XVFB_PID=""
APP_PID=""
W=""

# The board the wizard and the probe see: the scenario, the applied
# voltage and the call log, all private to this run.
export ORVEX_SIM_SOURCE="$WORK/source"
export ORVEX_SIM_LOG="$WORK/calls.jsonl"
export ORVEX_SIM_BOARDS="$WORK/boards.json"
export XDG_RUNTIME_DIR="$WORK/runtime"
unset WAYLAND_DISPLAY
# Decimal points, whatever the caller's locale; a run that wants another
# passes it to start_wizard.
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE

e2e_cleanup() {
  local rc=$?
  trap - EXIT
  if [ "$rc" -ne 0 ] && [ -n "$XVFB_PID" ] && [ -n "${DISPLAY:-}" ]; then
    timeout 5 import -window root "$WORK/failure.png" 2>/dev/null || true
  fi
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  if [ "$rc" -eq 0 ]; then
    rm -rf "$WORK"
  elif [ "$rc" -ne "$E2E_SKIP" ]; then
    echo "--- syscal output:" >&2
    cat "$WORK/syscal.log" >&2 2>/dev/null || true
    echo "--- last board calls:" >&2
    tail -n 5 "$ORVEX_SIM_LOG" >&2 2>/dev/null || true
    echo "--- kept for inspection: $WORK (failure.png is the screen at the failure)" >&2
  fi
  exit "$rc"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

# Writes the scenario of one board at index 0 with the given extra JSON
# members, e.g. board_scenario '"hardware_table": true, "gain": 0.9998'.
board_scenario() {
  printf '{"boards": [{"index": 0, "product_id": "0x8040", "name": "VR-3040", %s}]}\n' "$1" >"$ORVEX_SIM_BOARDS"
}

apply_volts() {
  "$E2E_SIM_SOURCE" "$1" >/dev/null || fail "orvex-sim-source $1 failed"
}

# ---------------------------------------------------------------------------
# The X server and the wizard

# Starts Xvfb on a display number it finds free itself (-displayfd picks one
# whose socket and lock file are unused, so parallel runs never collide) and
# waits until it accepts clients.
start_x() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local deadline=$(($(now_ms) + 10000)) written complete=$'^([0-9]+)\nx$'
  # The number arrives with its newline once the server is ready.
  while :; do
    written=$(cat "$WORK/display" 2>/dev/null; echo x)
    [[ $written =~ $complete ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || fail "Xvfb ended at start: $(cat "$WORK/xvfb.log")"
    [ "$(now_ms)" -lt "$deadline" ] || fail "Xvfb did not start within 10 s"
    sleep 0.05
  done
  export DISPLAY=":${BASH_REMATCH[1]}"
}

# Starts syscal with extra environment assignments (e.g. start_wizard
# LC_ALL=de_DE.UTF-8) in $WORK/cwd, where its default file name points, or
# in E2E_APP_DIR when set. Sets APP_PID.
launch_syscal() {
  (cd "${E2E_APP_DIR:-$WORK/cwd}" && exec env QT_QPA_PLATFORM=xcb "$@" "$E2E_SYSCAL") >"$WORK/syscal.log" 2>&1 &
  APP_PID=$!
}

# Launches syscal as above and waits for the wizard's window. Sets W,
# WIN_WIDTH and WIN_HEIGHT.
start_wizard() {
  launch_syscal "$@"
  W=$(timeout 15 xdotool search --sync --onlyvisible --name "^${E2E_TITLE}\$" 2>/dev/null | head -n 1) || true
  [ -n "$W" ] || fail "the wizard's window did not appear within 15 s"
  eval "$(xdotool getwindowgeometry --shell "$W" | sed -n 's/^\(WIDTH\|HEIGHT\)=\([0-9]*\)$/WIN_\1=\2/p')"
  focus_wizard
}

# There is no window manager: give the wizard the keyboard as a click would.
focus_wizard() {
  timeout 5 xdotool windowfocus --sync "$W" || fail "the wizard's window did not take the keyboard focus"
}

# Waits up to 10 s for the program to end and checks it ended with STATUS
# (default 0: cleanly, by itself).
wait_closed() {
  local what=$1 status=${2:-0} deadline=$(($(now_ms) + 10000)) rc=0
  while kill -0 "$APP_PID" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what: the wizard is still open after 10 s"
    sleep 0.05
  done
  wait "$APP_PID" || rc=$?
  APP_PID=""
  [ "$rc" -eq "$status" ] || fail "$what: syscal ended with status $rc, not $status"
}

# ---------------------------------------------------------------------------
# Where things are. No window manager means no frame: the window is the
# form's client area. Page controls keep their place from the top left; the
# buttons follow the bottom right corner, so they are placed from the
# window's real size (the form was drawn 553 x 246 inside).

FORM_DESIGN_WIDTH=553
FORM_DESIGN_HEIGHT=246
PAGE_X=8  # a page's origin in the window: MainPages at 6,8 plus its frame
PAGE_Y=10

# Centre of a bottom-right anchored button drawn at X,Y with size WxH.
button_at() {
  echo "$(($1 + $3 / 2 + WIN_WIDTH - FORM_DESIGN_WIDTH)) $(($2 + $4 / 2 + WIN_HEIGHT - FORM_DESIGN_HEIGHT))"
}
# A point inside a page control drawn at X,Y with size WxH.
page_at() {
  echo "$((PAGE_X + $1 + $3 / 2)) $((PAGE_Y + $2 + $4 / 2))"
}

next_button() { button_at 331 214 98 25; }
cancel_button() { button_at 432 214 113 25; }
expected_edit() { page_at 32 80 121 21; }  # OffsetExpectedEdit, GainExpectedEdit
observed_edit() { page_at 32 144 121 21; } # Offset/Gain/ConfirmObservedEdit
func_memo() { page_at 8 8 225 89; }
cal_file_edit() { page_at 32 120 201 21; }

# ---------------------------------------------------------------------------
# Hands

# Clicks at a place, "X Y" inside the wizard's window.
click() {
  local x y
  read -r x y <<<"$1"
  xdotool mousemove --window "$W" "$x" "$y" click 1
}

press() { xdotool key "$@"; }

# Replaces the text of the edit at the place with TEXT, as typed.
type_into() {
  local place=$1 text=$2
  click "$place"
  press ctrl+a
  xdotool type --delay 15 -- "$text"
  wait_field "$place" "^$(regex_quote "$text")\$" "the typed text '$text'" 5000 >/dev/null
}

# ---------------------------------------------------------------------------
# Eyes

regex_quote() { printf '%s' "$1" | sed 's/[][\.*^$+?(){}|/]/\\&/g'; }

# Puts a marker on the X selection (primary or clipboard) and waits until
# it is served, so a selection or copy that did not happen is never mistaken
# for one that did.
selection_marker() {
  local selection=$1 marker="e2e-marker-$RANDOM$RANDOM" deadline=$(($(now_ms) + 3000))
  printf '%s' "$marker" | xclip -i -selection "$selection" >/dev/null 2>&1
  while [ "$(xclip -o -selection "$selection" 2>/dev/null || true)" != "$marker" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "xclip could not take the $selection selection"
    sleep 0.02
  done
  echo "$marker"
}

# Runs the command (which selects or copies something in the wizard) and
# prints what it put on the X selection; returns 1 when it put nothing.
shown_by() {
  local selection=$1 marker text deadline
  shift
  marker=$(selection_marker "$selection")
  "$@"
  deadline=$(($(now_ms) + 500))
  while :; do
    text=$(xclip -o -selection "$selection" 2>/dev/null || true)
    if [ "$text" != "$marker" ]; then
      printf '%s' "$text"
      return 0
    fi
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

# Selecting all in a Qt text control puts its text on the primary selection
# at that instant; a separate Ctrl+C could come after the live reading (ten
# times a second) has replaced the text and dropped the selection.
select_all_at() {
  click "$1"
  xdotool key --delay 0 ctrl+a
}

# What the field or memo at the place shows; 1 when nothing was selected.
read_field() { shown_by primary select_all_at "$1"; }

# Reads the field at the place until its text matches REGEX; prints it.
wait_field() {
  local place=$1 regex=$2 what=$3 timeout_ms=${4:-10000} text="" deadline
  deadline=$(($(now_ms) + timeout_ms))
  while :; do
    if text=$(read_field "$place") && [[ $text =~ $regex ]]; then
      printf '%s\n' "$text"
      return 0
    fi
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what: expected /$regex/ at $place, saw '${text}'"
    # A read takes about as long as two ticks of the live reading; a random
    # pause keeps it from seeing the same phase of a repeating pattern.
    sleep "0.0$((RANDOM % 10))"
  done
}

# The reading at the observed field as a number in C notation (the field
# shows the user's separator).
read_volts() {
  local text
  text=$(wait_field "$(observed_edit)" '^-?[0-9]+[.,][0-9]{5}$' "${1:-the live reading}")
  printf '%s\n' "${text/,/.}"
}

# |a - b| <= tolerance, all in C notation.
near() {
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'
}

# The Confirm page's reading comes within one count of VOLTS (±10 V range)
# within five seconds; prints the reading.
confirm_reads() {
  local want=$1 volts deadline=$(($(now_ms) + 5000))
  until volts=$(read_volts "the Confirm page's reading") && near "$volts" "$want" "$COUNT_10V"; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "the Confirm page shows $volts V for $want V applied (more than one count off)"
  done
  printf '%s\n' "$volts"
}

# Board calls of one kind in the call log.
count_calls() {
  grep -c "\"call\": *\"$1\"" "$ORVEX_SIM_LOG" || true
}

# One count on the ±10 V range, in volts.
COUNT_10V=$(awk 'BEGIN { printf "%.9f", 20 / 65536 }')

# ---------------------------------------------------------------------------
# The board of the runs and what it reads

# 23 counts of offset and a gain of 0.9998, without noise: every reading is
# repeatable, and the two-point correction lands within one count.
TYPICAL_BOARD='"offset_counts": 23, "gain": 0.9998, "noise_counts": 0'

# Voltages across the ±10 V range at which a correction is checked.
PROBE_VOLTS=(-9.99 -9.5 -7.25 -3.3 -1 -0.01 0 0.5 2.5 5 8.125 9.5 9.99)

# Reads the board at PROBE_VOLTS on ±10 V with TABLE loaded (see e2e_probe;
# "-" for none), applies "GAIN * RawCounts - SUBTRAHEND" when given (the
# function text's correction, done in software), and prints the largest
# distance from the ideal count and the voltage where it occurs.
probe_worst() {
  local table=$1 gain=${2:-1} subtrahend=${3:-0} readings
  [ -x "${E2E_PROBE:-}" ] || fail "E2E_PROBE must name the built e2e_probe"
  readings=$("$E2E_PROBE" "$table" 1 "${PROBE_VOLTS[@]}") || fail "the probe could not read the board ($table)"
  awk -v g="$gain" -v s="$subtrahend" -v n="${#PROBE_VOLTS[@]}" '
    function round(x) { return x < 0 ? -int(-x + 0.5) : int(x + 0.5) }
    { ideal = round(32768 + $1 * 65536 / 20); c = round(g * $2 - s); d = c - ideal; if (d < 0) d = -d
      if (d > worst) { worst = d; at = $1 }
      lines++ }
    END { if (lines != n) exit 1; printf "%d %s\n", worst, (at == "" ? "-" : at) }' <<<"$readings" ||
    fail "the probe read $(wc -l <<<"$readings") voltages, not ${#PROBE_VOLTS[@]}"
}

# Overview -> Select Range -> Offset, with the Next button.
to_offset_page() {
  click "$(next_button)" # Overview -> Select Range
  click "$(next_button)" # Select Range -> Offset
}

# Applies VOLTS, waits until the page's reading matches READING (a regex),
# types TEXT as the expected value and presses Next. PAGE names the page.
enter_point() {
  local volts=$1 reading=$2 text=$3 page=$4
  apply_volts "$volts"
  wait_field "$(observed_edit)" "$reading" "$page's reading of $volts V" >/dev/null
  type_into "$(expected_edit)" "$text"
  press Return
}

# After Next was pressed with TEXT typed, the page must have refused it: it
# still shows TEXT (the next page would show its own 0.0), and its reading
# keeps following the source (VOLTS applied reads READING).
refused_on_page() {
  local text=$1 volts=$2 reading=$3 page=$4
  wait_field "$(expected_edit)" "^${text//./\\.}\$" "$page after Next with '$text'" >/dev/null
  apply_volts "$volts"
  wait_field "$(observed_edit)" "$reading" "$page's reading after going back" >/dev/null
}

# The Gain page has come: its expected field holds its fresh 0.0.
on_gain_page() {
  wait_field "$(expected_edit)" '^0\.0$' "the Gain page after Next on Offset" >/dev/null
}

# Walks a fresh wizard from the Overview page to the Save page on the
# default ±10 V range of TYPICAL_BOARD: -9.5 V applied and typed as
# OFFSET_TEXT, 9.5 V applied and typed as GAIN_TEXT (in the user's notation).
# Prints the function text.
walk_to_save() {
  local offset_text=${1:--9.5} gain_text=${2:-9.5}
  to_offset_page
  enter_point -9.5 '^-9[.,]4[0-9]{4}$' "$offset_text" "the Offset page"
  on_gain_page
  enter_point 9.5 '^9[.,]4[0-9]{4}$' "$gain_text" "the Gain page"
  press Return # Confirm -> Save
  wait_field "$(func_memo)" '^CalCounts = ' "the Save page's function text"
}

# ---------------------------------------------------------------------------
# Other windows

# Waits for a visible window whose name matches REGEX; prints its id.
wait_window() {
  local regex=$1 what=$2 id
  id=$(timeout 10 xdotool search --sync --onlyvisible --name "$regex" 2>/dev/null | head -n 1) || true
  [ -n "$id" ] || fail "$what did not appear within 10 s"
  echo "$id"
}

# Waits until no visible window's name matches REGEX.
wait_window_gone() {
  local regex=$1 what=$2 deadline=$(($(now_ms) + 10000))
  while xdotool search --onlyvisible --name "$regex" >/dev/null 2>&1; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what is still open after 10 s"
    sleep 0.05
  done
}

# Captures the window into FILE once two captures in a row agree, so the
# picture is the finished one.
capture_settled() {
  local id=$1 file=$2 deadline=$(($(now_ms) + 5000))
  import -window "$id" "$file.prev.png"
  while :; do
    sleep 0.1
    import -window "$id" "$file"
    [ "$(compare -metric AE "$file" "$file.prev.png" null: 2>&1 || true)" = 0 ] && break
    [ "$(now_ms)" -lt "$deadline" ] || fail "window $id kept changing for 5 s"
    mv "$file" "$file.prev.png"
  done
  rm -f "$file.prev.png"
}

# Checks that the window shows the toolkit's error box with exactly TEXT:
# the same box drawn by e2e_reference_box must match it pixel for pixel.
expect_error_box() {
  local box=$1 text=$2 ref_pid ref differ=""
  [ -x "${E2E_REFERENCE_BOX:-}" ] || fail "E2E_REFERENCE_BOX must name the built e2e_reference_box"
  capture_settled "$box" "$WORK/box.png"
  QT_QPA_PLATFORM=xcb "$E2E_REFERENCE_BOX" e2e-reference-box "$text" >/dev/null 2>&1 &
  ref_pid=$!
  ref=$(wait_window '^e2e-reference-box$' "the reference error box")
  capture_settled "$ref" "$WORK/box-expected.png"
  kill "$ref_pid" 2>/dev/null || true
  wait "$ref_pid" 2>/dev/null || true
  # The reference took the keyboard; give it back to the box, as a click would.
  timeout 5 xdotool windowfocus --sync "$box" || fail "the error box did not take the keyboard focus"
  differ=$(compare -metric AE "$WORK/box.png" "$WORK/box-expected.png" "$WORK/box-difference.png" 2>&1 || true)
  [ "$differ" = 0 ] ||
    fail "the error box differs from one reading '$text' ($differ pixels; see box.png, box-expected.png, box-difference.png)"
}
