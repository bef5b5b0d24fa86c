#!/usr/bin/env bash
# Runs the command blocks of the top-level README in the order they stand, as
# a reader would after a build: from the top folder of a clone (here a
# temporary one whose build/ is the build under test, whose share/ is the
# README's, and whose ../shared is the schemas' folder), one shell for the
# whole README, so that the PATH line and what each block wrote are there for
# the blocks after it. HOME and the
# XDG folders are fresh, nothing of the simulated board's configuration is
# inherited, and no command has a terminal to ask on.
#
# A fenced block without a language, or with sh or bash, is commands. Each
# command (a line, with its continuation lines and here-documents) must end
# with status 0, unless its text says "# status N", and print what its
# comment says it prints (# prints "TEXT"); a date in it must not lie
# ahead (the README is read for years). An HTML comment right
# before a block tells the test more:
#   <!-- readme-test: skip REASON -->     not run (a second machine, root on a
#                                         database host, ...); REASON is shown
#   <!-- readme-test: needs PATH -->      run only when PATH (from the top
#                                         folder) exists, else skipped saying so
# Other blocks (json, c, xml, ...) are examples to read, not to run.
#
# usage: readme_blocks.sh README BUILD-DIR [SCHEMA-DIR]
#   SCHEMA-DIR: the DCC schemas' folder (default: ../shared/schemas/dcc-3.3.0
#   beside README's folder), offered to the blocks as ../shared/schemas/dcc-3.3.0
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 README BUILD-DIR [SCHEMA-DIR]" >&2
  exit 2
fi
readme=$(realpath "$1")
build=$(realpath "$2")
schemas=${3:-$(dirname "$readme")/../shared/schemas/dcc-3.3.0}

work=$(mktemp -d "${TMPDIR:-/tmp}/syscal-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clone" "$work/home" "$work/run" "$work/shared/schemas"
chmod 700 "$work/run"
ln -s "$build" "$work/clone/build"
# The files a clone ships that the README's commands name (share/procedures/).
ln -s "$(dirname "$readme")/share" "$work/clone/share"
if [ -e "$schemas" ]; then
  ln -s "$(realpath "$schemas")" "$work/shared/schemas/dcc-3.3.0"
fi

# The README as a script: each command is kept as text and run with eval, so
# that a failure names its line in README.md.
awk '
  function directive_reset() { skip = ""; needs = "" }
  function emit_command(   expected) {
    if (command == "") return
    expected = 0
    if (match(command, /# status [0-9]+/)) expected = substr(command, RSTART + 9, RLENGTH - 9)
    printf "readme_command %d %d <<'"'"'README_COMMAND_END'"'"'\n%s\nREADME_COMMAND_END\n", command_line, expected, command
    command = ""
  }
  BEGIN { directive_reset() }
  !in_block && /^<!-- readme-test: .* -->$/ {
    text = $0
    sub(/^<!-- readme-test: /, "", text)
    sub(/ -->$/, "", text)
    if (text ~ /^skip /) skip = substr(text, 6)
    else if (text ~ /^needs /) needs = substr(text, 7)
    else { printf "readme_bad_directive %d <<'"'"'README_COMMAND_END'"'"'\n%s\nREADME_COMMAND_END\n", NR, text }
    directive_line = NR
    next
  }
  !in_block && /^```/ {
    in_block = 1
    language = substr($0, 4)
    block_line = NR
    if (directive_line != NR - 1) directive_reset()
    shell = (language == "" || language == "sh" || language == "bash")
    if (skip != "") { printf "readme_skip %d <<'"'"'README_COMMAND_END'"'"'\n%s\nREADME_COMMAND_END\n", NR, skip; mode = "none" }
    else if (shell) {
      mode = "shell"
      if (needs != "") printf "if readme_needs %d '"'"'%s'"'"'; then\n", NR, needs
    } else mode = "none"
    command = ""; heredoc = ""
    next
  }
  in_block && /^```$/ {
    if (mode == "shell") {
      emit_command()
      if (needs != "") print "fi"
    }
    printf "%s", pending_dates
    pending_dates = ""
    in_block = 0
    directive_reset()
    next
  }
  function dates(   rest, found) {
    rest = $0
    while (match(rest, /(^|[^-0-9A-Za-z])[12][0-9][0-9][0-9]-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])($|[^-0-9])/)) {
      found = substr(rest, RSTART, RLENGTH)
      rest = substr(rest, RSTART + RLENGTH - 1)
      match(found, /[0-9]+-[0-9]+-[0-9]+/)
      pending_dates = pending_dates sprintf("readme_date %d %s\n", NR, substr(found, RSTART, RLENGTH))
    }
  }
  in_block && mode == "shell" {
    dates()
    if (heredoc != "") {
      command = command "\n" $0
      if ($0 == heredoc) { heredoc = ""; if (!continued) emit_command() }
      next
    }
    if (command == "") {
      if ($0 ~ /^[ \t]*(#.*)?$/) next
      command = $0; command_line = NR
    } else command = command "\n" $0
    continued = ($0 ~ /\\$/)
    if (match($0, /<<-?[ ]*['"'"'"]?[A-Za-z_][A-Za-z_0-9]*/)) {
      word = substr($0, RSTART, RLENGTH)
      sub(/^<<-?[ ]*['"'"'"]?/, "", word)
      heredoc = word
      next
    }
    if (!continued) emit_command()
    next
  }
  END { if (in_block) printf "readme_unclosed %d\n", block_line }
' "$readme" >"$work/blocks.sh"

cat >"$work/run.sh" <<'RUNNER'
readme_failures=0
readme_ran=0
readme_fail() {
  echo "README.md:$1: FAIL: $2" >&2
  readme_failures=$((readme_failures + 1))
}
readme_output=$(mktemp)
readme_command() {
  local line=$1 expected=$2 text status printed=""
  text=$(cat)
  if [[ $text =~ \#[^\"]*prints\ \"([^\"]+)\" ]]; then printed=${BASH_REMATCH[1]}; fi
  echo "--- README.md:$line"
  echo "\$ $text"
  eval "$text" </dev/null >"$readme_output" 2>&1
  status=$?
  cat "$readme_output"
  readme_ran=$((readme_ran + 1))
  [ "$status" = "$expected" ] || readme_fail "$line" "status $status, the README says $expected: $text"
  [ -z "$printed" ] || grep -qF -- "$printed" "$readme_output" ||
    readme_fail "$line" "it does not print \"$printed\", as the README says: $text"
}
readme_skip() {
  echo "--- README.md:$1: SKIP: $(cat)"
}
readme_needs() {
  if [ -e "$2" ]; then return 0; fi
  echo "--- README.md:$1: SKIP: needs $2, which this checkout does not have"
  return 1
}
# A date to come in what the reader runs makes the block fail from that day
# on (a standard that falls due, a due date passed): such a date is computed
# in the block instead, e.g. $(date -d '+1 year' +%F).
readme_today=$(date +%F)
readme_date() {
  [[ ! $2 > $readme_today ]] || readme_fail "$1" "$2 is a date to come: from that day on the block fails; compute it in the block"
}
readme_bad_directive() {
  readme_fail "$1" "not a readme-test directive: $(cat)"
}
readme_unclosed() {
  readme_fail "$1" "this block is not closed"
}
RUNNER
cat "$work/blocks.sh" >>"$work/run.sh"
cat >>"$work/run.sh" <<'RUNNER'
if ((readme_ran == 0)); then
  readme_fail 1 "no command was run"
fi
echo "readme: $readme_ran commands run, $readme_failures failed"
((readme_failures == 0))
RUNNER

cd "$work/clone"
status=0
env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  LANG=C.UTF-8 TZ=UTC TMPDIR="$work" bash "$work/run.sh" || status=1

# What a later block must not undo: the certificate the README shows
# authorized stays authorized (a later report over cal.pdf keeps it so).
if [ -f cal.pdf ]; then
  # A here-string, not a pipe: with pipefail, grep -q ending early would make
  # pdftotext's SIGPIPE a failure.
  grep -q '^Authorized by ' <<<"$(pdftotext cal.pdf -)" || {
    echo "README: FAIL: cal.pdf, authorized where the certificate is shown, is no longer authorized at the end" >&2
    status=1
  }
else
  echo "README: FAIL: the blocks leave no cal.pdf (the certificate they show)" >&2
  status=1
fi
exit "$status"
