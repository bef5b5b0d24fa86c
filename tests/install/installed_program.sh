#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed programs from
# there, as a user of the package would: syscal offscreen on the simulated
# board, orvex-bench, orvex-sim-source and syscal-cli; and checks what comes
# beside them: menu entries, icons, AppStream metadata, manual pages, the
# schemas and shipped procedures, and syscal-cli's bash completion.
#
# usage: installed_program.sh BUILD_DIR SOURCE_DIR BINDIR LIBDIR DATADIR MANDIR [CONFIG]
# (relative to the prefix, as GNUInstallDirs has them; LIBDIR is the package's
# private folder that holds the simulated board).
#
# A build against the maker's library installs no simulated board, nor
# orvex-bench and orvex-sim-source; this test drives the simulated board, so
# that build does not run it (tests/install/CMakeLists.txt).
set -euo pipefail

if (($# < 6)); then
  echo "usage: $0 BUILD_DIR SOURCE_DIR BINDIR LIBDIR DATADIR MANDIR [CONFIG]" >&2
  exit 2
fi
BUILD_DIR=$(realpath "$1")
SOURCE_DIR=$(realpath "$2")
BINDIR=$3
LIBDIR=$4
DATADIR=$5
MANDIR=$6
CONFIG=${7:-}

# Seconds allowed for a program to reach its window.
START_TIMEOUT=60

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/syscal-install.XXXXXX")
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Nothing from the caller's environment may help the programs find a library
# or pick a board: only the installed files and the settings made here count.
unset LD_LIBRARY_PATH LD_PRELOAD ORVEX_SIM_BOARDS
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- Install, then move the prefix -------------------------------------------
# Moving it leaves no path written at install time valid: the programs must
# find their library relative to themselves.
install_args=(--install "$BUILD_DIR" --prefix "$work/staged")
[ -n "$CONFIG" ] && install_args+=(--config "$CONFIG")
if ! cmake "${install_args[@]}" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install failed" >&2
  exit 1
fi
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
bin=$prefix/$BINDIR
lib=$prefix/$LIBDIR
library=$lib/liborvexsim.so

for f in "$bin/syscal" "$bin/syscal-cli" "$bin/orvex-bench" "$bin/orvex-sim-source"; do
  [ -x "$f" ] || fail "$f is not installed as an executable"
done
[ -f "$library" ] || fail "$library is not installed"
# Only our programs find it: nothing of ours lands in the loader's folders.
for dir in "$prefix/lib" "$prefix/lib64" "$(dirname "$lib")"; do
  [ -e "$dir/liborvexsim.so" ] && fail "the simulated board is installed in $dir, a folder the loader searches"
done
for f in "$bin/syscal" "$bin/syscal-cli" "$bin/orvex-bench" "$bin/orvex-sim-source" "$library"; do
  [ -f "$f" ] && ! readelf -h "$f" >/dev/null 2>&1 && fail "$f is not an ELF file"
done
((failures == 0)) || exit 1

# --- Run paths ---------------------------------------------------------------
# Every run path entry is relative to the file ($ORIGIN) and names neither the
# build tree nor the sources; an empty entry would search the working directory.
runpath_of() {
  readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p'
}
for f in "$bin/syscal" "$bin/syscal-cli" "$bin/orvex-bench" "$bin/orvex-sim-source" "$library"; do
  runpath=$(runpath_of "$f")
  IFS=: read -r -a entries <<<"$runpath"
  [[ "$runpath" == *: || "$runpath" == :* || "$runpath" == *::* ]] && fail "$f: empty run path entry in '$runpath'"
  for entry in "${entries[@]}"; do
    # shellcheck disable=SC2016  # $ORIGIN is the loader's, not the shell's
    case "$entry" in
      '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "$f: run path entry '$entry' is not relative to \$ORIGIN" ;;
    esac
    case "$entry" in
      *"$BUILD_DIR"* | *"$SOURCE_DIR"*) fail "$f: run path entry '$entry' names the build or source tree" ;;
    esac
  done
done

# syscal needs the board's library, and must have a run path that leads to it.
grep -q 'NEEDED.*\[liborvexsim\.so\]' <<<"$(readelf -d "$bin/syscal")" || fail "syscal does not need liborvexsim.so"
found_in_runpath=no
IFS=: read -r -a entries <<<"$(runpath_of "$bin/syscal")"
for entry in "${entries[@]}"; do
  dir=${entry/\$ORIGIN/$bin}
  if [ -e "$dir/liborvexsim.so" ] && [ "$(realpath "$dir/liborvexsim.so")" = "$(realpath "$library")" ]; then
    found_in_runpath=yes
  fi
done
[ "$found_in_runpath" = yes ] || fail "syscal's run path '$(runpath_of "$bin/syscal")' does not lead to $library"

# What the dynamic loader actually resolves.
for f in "$bin/syscal" "$bin/syscal-cli" "$bin/orvex-bench" "$bin/orvex-sim-source" "$library"; do
  if grep -q 'not found' <<<"$(ldd "$f")"; then
    fail "$f has unresolved libraries:"
    ldd "$f" >&2
  fi
done
resolved=$(ldd "$bin/syscal" | sed -n 's/^[[:space:]]*liborvexsim\.so => \(\/[^ ]*\) .*/\1/p')
if [ -z "$resolved" ] || [ "$(realpath "$resolved")" != "$(realpath "$library")" ]; then
  fail "ldd resolves syscal's liborvexsim.so to '${resolved:-nothing}', not $library"
fi

# --- Desktop entries and icons -----------------------------------------------
for app in syscal orvex-bench; do
  entry=$prefix/$DATADIR/applications/$app.desktop
  if [ ! -f "$entry" ]; then
    fail "$entry is not installed"
    continue
  fi
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon_name=$(sed -n 's/^Icon=//p' "$entry")
  [ -x "$bin/$exec_name" ] || fail "$entry: Exec '$exec_name' is not an installed program"
  icon=$prefix/$DATADIR/icons/hicolor/scalable/apps/$icon_name.svg
  [ -f "$icon" ] || fail "$entry: Icon '$icon_name' has no installed $icon"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "$entry does not validate"
  fi
  if command -v xmllint >/dev/null && [ -f "$icon" ]; then
    xmllint --noout "$icon" || fail "$icon is not well-formed XML"
  fi
done

# --- AppStream metadata ------------------------------------------------------
# One file, named after its id, for the wizard's menu entry and the programs
# it provides, with this version as its newest release.
mapfile -t metainfo < <(find "$prefix/$DATADIR/metainfo" -name '*.metainfo.xml' 2>/dev/null)
if ((${#metainfo[@]} != 1)); then
  fail "expected one AppStream file in $DATADIR/metainfo, found ${#metainfo[@]}"
else
  meta=${metainfo[0]}
  xml_values() { sed -n "s|.*<$1>\\(.*\\)</${1%% *}>.*|\\1|p" "$meta"; }
  id=$(xml_values id)
  [ "$(basename "$meta")" = "$id.metainfo.xml" ] || fail "$meta is not named after its id '$id'"
  launchable=$(xml_values 'launchable type="desktop-id"')
  if [ -z "$launchable" ] || [ ! -f "$prefix/$DATADIR/applications/$launchable" ]; then
    fail "$meta: launchable '$launchable' is not an installed menu entry"
  fi
  for binary in $(xml_values binary); do
    [ -x "$bin/$binary" ] || fail "$meta provides '$binary', which is not installed"
  done
  release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$meta" | head -n 1)
  version=$("$bin/syscal-cli" --version 2>/dev/null | sed -n 's/^syscal-cli //p')
  if [ -z "$release" ] || [ "$release" != "$version" ]; then
    fail "$meta: newest release '$release' is not the programs' version '$version'"
  fi
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --strict "$meta" >"$work/appstream.log" 2>&1 ||
      fail "$meta does not validate: $(cat "$work/appstream.log")"
  fi
fi

# --- Manual pages ------------------------------------------------------------
# One for every installed program, compressed, and free of formatting
# warnings where man is installed.
man1=$prefix/$MANDIR/man1
for program in "$bin"/*; do
  name=$(basename "$program")
  page=$man1/$name.1.gz
  if [ ! -f "$page" ]; then
    fail "$name has no manual page $page"
  elif ! gzip -t "$page" 2>/dev/null; then
    fail "$page is not a gzip file"
  elif command -v man >/dev/null && command -v col >/dev/null; then
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err" | col -bx)
    [ -s "$work/man.err" ] && fail "$page: $(cat "$work/man.err")"
    grep -qE "^ *$name +- " <<<"$(grep -A1 '^NAME$' <<<"$rendered")" || fail "$page does not name $name in its NAME section"
  fi
done

# syscal-cli's page is made from its --help: every command it lists has a
# subsection holding each of that command's options.
cli_page=$(zcat "$man1/syscal-cli.1.gz" 2>/dev/null | sed 's/\\-/-/g; s/\\f[BIRP]//g')
mapfile -t commands < <("$bin/syscal-cli" --help | awk '/^Commands:$/ { on = 1; next } on && /^$/ { exit } on { print $1 }')
((${#commands[@]} > 0)) || fail "syscal-cli --help lists no commands"
for command in "${commands[@]}"; do
  section=$(awk -v want=".SS $command" '$0 == want { on = 1; next } /^\.S[HS] / { on = 0 } on' <<<"$cli_page")
  [ -n "$section" ] || fail "syscal-cli's manual page has no subsection for '$command'"
  for option in $("$bin/syscal-cli" "$command" --help | grep -oE '^  (-[A-Za-z], )?--[A-Za-z0-9-]+' | grep -oE -- '--[A-Za-z0-9-]+'); do
    case "$option" in --help | --help-all | --version) continue ;; esac
    grep -qE -- "^$option( |$)" <<<"$section" || fail "syscal-cli's manual page lacks '$command $option'"
  done
done

# --- Schemas and procedures ---------------------------------------------------
# The formats' schemas beside the programs, and the shipped procedures as
# they are in the source.
for schema in record lab procedure; do
  [ -f "$prefix/$DATADIR/syscal/$schema.schema.json" ] || fail "$DATADIR/syscal/$schema.schema.json is not installed"
done
for procedure in "$SOURCE_DIR"/share/procedures/*.json; do
  installed=$prefix/$DATADIR/syscal/procedures/$(basename "$procedure")
  cmp -s "$procedure" "$installed" || fail "$installed is not installed as $procedure is"
done

# --- Bash completion ---------------------------------------------------------
# The installed completion, driven as bash drives it (COMP_WORDS, COMP_CWORD),
# against the installed program.
completion=$prefix/$DATADIR/bash-completion/completions/syscal-cli
# Prints what completing the last of the given words offers, one a line.
complete_words() {
  (
    cd "$work"
    # shellcheck source=/dev/null
    source "$completion"
    COMP_WORDS=("$bin/syscal-cli" "$@")
    COMP_CWORD=$#
    _syscal_cli
    printf '%s\n' "${COMPREPLY[@]}"
  ) | sort
}
if [ ! -f "$completion" ]; then
  fail "$completion is not installed"
else
  # The commands and help, after an option's value too; the commands after help.
  for words in "" "--device 3 "; do
    read -r -a typed <<<"$words"
    got=$(complete_words "${typed[@]}" "")
    [ "$got" = "$(printf '%s\n' help "${commands[@]}" | sort)" ] ||
      fail "completing 'syscal-cli $words' offers:"$'\n'"$got"$'\n'"not help and the commands ${commands[*]}"
  done
  got=$(complete_words help "")
  [ "$got" = "$(printf '%s\n' "${commands[@]}" | sort)" ] ||
    fail "completing 'syscal-cli help ' offers:"$'\n'"$got"$'\n'"not the commands ${commands[*]}"
  [ -z "$(complete_words help read "")" ] || fail "'syscal-cli help read' offers a second command"
  # The values of the options that have choices.
  [ "$(complete_words calibrate --fit "" | tr '\n' ' ')" = "offset-first two-point " ] ||
    fail "'syscal-cli calibrate --fit' does not offer the fits"
  [ "$(complete_words verify --decision g)" = guarded ] || fail "'syscal-cli verify --decision g' does not complete"
  [ "$(complete_words report r.json --page "" | tr '\n' ' ')" = "a4 letter " ] ||
    fail "'syscal-cli report r.json --page' does not offer the page sizes"
  [ "$(complete_words --device 3 cal)" = calibrate ] || fail "'syscal-cli --device 3 cal' does not complete to calibrate"
  # Each command's long options, as its own help lists them.
  for command in "${commands[@]}"; do
    want=$("$bin/syscal-cli" "$command" --help | grep -oE '^  (-[A-Za-z], )?--[A-Za-z0-9-]+' | grep -oE -- '--[A-Za-z0-9-]+' | sort)
    got=$(complete_words "$command" --)
    if [ -z "$want" ] || [ "$got" != "$want" ]; then
      fail "completing 'syscal-cli $command --' offers:"$'\n'"$got"$'\n'"not its options:"$'\n'"$want"
    fi
  done
  # A file for a FILE value, in the folder completion runs in; nothing for
  # a number.
  touch "$work/completion-table.bin"
  [ "$(complete_words calibrate --out completion-t)" = completion-table.bin ] ||
    fail "'syscal-cli calibrate --out completion-t' does not complete the file name"
  [ "$(complete_words audit completion-t)" = completion-table.bin ] ||
    fail "'syscal-cli audit completion-t' does not complete the record's file name"
  [ -z "$(complete_words verify --at "")" ] || fail "'syscal-cli verify --at' offers something for a voltage"
  # A command's actions after it, then the action's own options and files;
  # the range's indices; a folder for --dir.
  [ "$(complete_words history "" | tr '\n' ' ')" = "add drift due export interval list " ] ||
    fail "'syscal-cli history ' does not offer the actions"
  [ "$(complete_words key "")" = new ] || fail "'syscal-cli key ' does not offer new"
  want=$("$bin/syscal-cli" history due --help | grep -oE '^  (-[A-Za-z], )?--[A-Za-z0-9-]+' | grep -oE -- '--[A-Za-z0-9-]+' | sort)
  [ "$(complete_words history due --)" = "$want" ] || fail "'syscal-cli history due --' offers other options than due's"
  [ "$(complete_words history add completion-t)" = completion-table.bin ] ||
    fail "'syscal-cli history add completion-t' does not complete the record's file name"
  [ -z "$(complete_words history due completion-t)" ] || fail "'syscal-cli history due' offers a file"
  mkdir -p "$work/completion-folder"
  [ "$(complete_words history export --serial S --dir completion-)" = completion-folder ] ||
    fail "'syscal-cli history export --dir completion-' does not offer the folder alone"
  [ "$(complete_words read --range "" | tr '\n' ' ')" = "0 1 2 3 4 5 6 7 " ] ||
    fail "'syscal-cli read --range ' does not offer the ranges"
fi

# --- Running programs --------------------------------------------------------
# Starts a program under timeout(1), so it cannot outlive a killed test, and
# prints the pid of the program itself (timeout's child).
start() {
  local out=$1
  shift
  timeout --kill-after=5 $((START_TIMEOUT + 30)) "$@" >"$out" 2>&1 &
  local runner=$!
  started+=("$runner")
  local child=""
  for _ in $(seq 100); do
    child=$(cat "/proc/$runner/task/$runner/children" 2>/dev/null || pgrep -P "$runner" 2>/dev/null || true)
    child=${child%% *}
    [ -n "$child" ] && break
    sleep 0.05
  done
  echo "$runner ${child:-}"
}

# Waits until the program (pid $2, started by runner $1) has mapped the file
# $3, i.e. it loaded it; fails if it ends first.
wait_mapped() {
  local runner=$1 pid=$2 file=$3 deadline=$((SECONDS + START_TIMEOUT))
  file=$(realpath "$file")
  while ((SECONDS < deadline)); do
    kill -0 "$runner" 2>/dev/null || return 1
    grep -qF " $file" "/proc/$pid/maps" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Ends a program started with start(): timeout passes the signal on.
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The simulated board's call log, one "call status" pair a line.
calls() {
  sed -n 's/^{"call":"\([A-Za-z_]*\)",\("device":[0-9]*,\)\{0,1\}"status":\([0-9]*\).*/\1 \3/p' "$1"
}

# syscal on the default simulated world: one board with a hardware table at
# the reserved index. Before its window shows it queries the board, clears
# its table and configures the ±10 V range.
export ORVEX_SIM_LOG=$work/sim.log
export ORVEX_SIM_SOURCE=$work/source
read -r runner pid <<<"$(start "$work/syscal.out" "$bin/syscal")"
expected="QueryDeviceInfo 0
ADC_QueryCal 0
ADC_SetCal 0
ADC_SetConfig 0"
deadline=$((SECONDS + START_TIMEOUT))
while ((SECONDS < deadline)); do
  [ -f "$ORVEX_SIM_LOG" ] && grep -q '"call":"ADC_SetConfig"' "$ORVEX_SIM_LOG" && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
got=$(calls "$ORVEX_SIM_LOG" 2>/dev/null | grep -E '^(QueryDeviceInfo|ADC_QueryCal|ADC_SetCal|ADC_SetConfig) ' || true)
if [ "$got" != "$expected" ]; then
  fail "syscal's start-up calls were:"$'\n'"${got:-<none>}"$'\n'"expected:"$'\n'"$expected"
fi
grep -q '"call":"ADC_SetCal".*"source":":1TO1:"' "$ORVEX_SIM_LOG" 2>/dev/null ||
  fail "syscal did not load the one-to-one table at start-up"
# The board that answered is the installed library, not one from the build tree.
if [ -z "$pid" ] || ! wait_mapped "$runner" "$pid" "$library"; then
  fail "the running syscal did not load $library"
elif mapped=$(grep -F "$BUILD_DIR/" "/proc/$pid/maps") && grep -qvF "$work/" <<<"$mapped"; then
  fail "the running syscal mapped files from the build tree:"$'\n'"$(grep -F "$BUILD_DIR/" "/proc/$pid/maps")"
fi
kill -0 "$runner" 2>/dev/null || fail "syscal ended on its own; its output:"$'\n'"$(cat "$work/syscal.out")"
stop "$runner"

# orvex-bench: its window is up once Qt has loaded the offscreen platform.
read -r runner pid <<<"$(start "$work/bench.out" "$bin/orvex-bench")"
platform_ready=no
deadline=$((SECONDS + START_TIMEOUT))
while [ -n "$pid" ] && ((SECONDS < deadline)) && kill -0 "$runner" 2>/dev/null; do
  if grep -q '/platforms/libqoffscreen\.so$' "/proc/$pid/maps" 2>/dev/null; then
    platform_ready=yes
    break
  fi
  sleep 0.1
done
[ "$platform_ready" = yes ] || fail "orvex-bench did not start its window; its output:"$'\n'"$(cat "$work/bench.out")"
# A window that cannot be built ends the program right after the platform
# loads; a second of life shows it got past that into its event loop.
sleep 1
kill -0 "$runner" 2>/dev/null || fail "orvex-bench ended on its own; its output:"$'\n'"$(cat "$work/bench.out")"
stop "$runner"

# orvex-sim-source writes the voltage the board reads.
rm -f "$ORVEX_SIM_SOURCE"
if ! "$bin/orvex-sim-source" 1.25 >"$work/source.out" 2>&1; then
  fail "orvex-sim-source 1.25 failed: $(cat "$work/source.out")"
fi
if [ ! -f "$ORVEX_SIM_SOURCE" ]; then
  fail "orvex-sim-source 1.25 wrote no $ORVEX_SIM_SOURCE"
else
  value=$(tr -d '[:space:]' <"$ORVEX_SIM_SOURCE")
  awk -v v="$value" 'BEGIN { exit !(v + 0 == 1.25 && v ~ /^[-+]?[0-9.]+([eE][-+]?[0-9]+)?$/) }' ||
    fail "orvex-sim-source 1.25 wrote '$value'"
fi

# syscal-cli lists the board, and calibrates it unattended with the installed
# orvex-sim-source applying the voltages.
cli_out=$work/cli.out
if ! "$bin/syscal-cli" --version >"$cli_out" 2>&1 || ! grep -q '^syscal-cli [0-9]' "$cli_out"; then
  fail "syscal-cli --version: $(cat "$cli_out")"
fi
if ! "$bin/syscal-cli" boards >"$cli_out" 2>&1 || ! grep -q 'VR-3040' "$cli_out"; then
  fail "syscal-cli boards: $(cat "$cli_out")"
fi
if ! (cd "$work" && "$bin/syscal-cli" calibrate --range 1 --offset-point -9.5 --gain-point 9.5 --out cli.bin \
  --fit two-point --check-at 0 --samples 4 --tolerance 4 --record cli.json \
  --apply-command "$bin/orvex-sim-source {volts}") >"$cli_out" 2>&1; then
  fail "syscal-cli calibrate failed: $(cat "$cli_out")"
elif ! grep -q '^CalCounts = ' "$cli_out" || [ "$(stat -c %s "$work/cli.bin" 2>/dev/null)" != 131072 ]; then
  fail "syscal-cli calibrate wrote no function text or no table: $(cat "$cli_out")"
fi
# Its record holds, and makes a certificate through the installed drawer
# (syscal-cli-report in the private folder).
if ! (cd "$work" && "$bin/syscal-cli" audit cli.json) >"$cli_out" 2>&1; then
  fail "syscal-cli audit: $(cat "$cli_out")"
fi
if ! (cd "$work" && "$bin/syscal-cli" report cli.json --pdf cli.pdf) >"$cli_out" 2>&1 ||
  [ "$(head -c 5 "$work/cli.pdf" 2>/dev/null)" != "%PDF-" ]; then
  fail "syscal-cli report: $(cat "$cli_out")"
fi
[ -x "$prefix/$LIBDIR/syscal-cli-report" ] || fail "syscal-cli-report is not installed in $LIBDIR"
grep -q 'NEEDED.*\[libQt6Widgets' <<<"$(readelf -d "$bin/syscal-cli")" && fail "syscal-cli links Qt Widgets"
# Qt Gui would slow every command's start; only the drawer loads it.
grep -q 'NEEDED.*\[libQt6Gui' <<<"$(readelf -d "$bin/syscal-cli")" && fail "syscal-cli links Qt Gui"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed programs run from $prefix"
