#!/usr/bin/env bash
# report --dcc alone starts no Qt Gui application (no platform plugin is
# loaded), while --pdf does: the DCC is text, and Qt Gui's start-up is most
# of what a small command costs. The dynamic loader's own trace tells.
# usage: dcc_without_gui.sh BIN-DIR
set -euo pipefail
bin=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/dcc-without-gui.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export ORVEX_SIM_SOURCE=$work/source ORVEX_SIM_BOARDS='' ORVEX_SIM_LOG='' HOME=$work XDG_CONFIG_HOME=$work/config
fail() {
  echo "FAIL (dcc_without_gui): $*" >&2
  exit 1
}
"$bin/syscal-cli" calibrate --range 1 --offset-point -9.5 --gain-point 9.5 --samples 4 --check-at 0 --tolerance 40 \
  --out cal.bin --record cal.json --apply-command "$bin/orvex-sim-source {volts}" >/dev/null 2>&1 ||
  fail "calibrate did not make its record"
loaded() { # the platform plugins the command loaded, one a line
  LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'platforms/lib[a-z]*\.so' | sort -u || true
}
plugins=$(loaded "$bin/syscal-cli" report cal.json --dcc cal.xml)
[ -s cal.xml ] || fail "report --dcc wrote no DCC"
[ -z "$plugins" ] || fail "report --dcc started Qt Gui (loaded $plugins)"
plugins=$(loaded "$bin/syscal-cli" report cal.json --pdf cal.pdf)
[ -s cal.pdf ] || fail "report --pdf wrote no certificate"
[ -n "$plugins" ] || fail "report --pdf loaded no platform plugin: this check cannot see Qt Gui start"
echo "dcc_without_gui: report --dcc starts no Qt Gui; --pdf loads $plugins"
