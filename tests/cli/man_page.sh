#!/usr/bin/env bash
# syscal-cli's manual page as the package installs it: made from the
# program's help by packaging/man/syscal-cli-man, then read as whatis and man
# read it (packaging/man/check-syscal-cli-page).
# usage: man_page.sh HELP2MAN PROGRAM SOURCE-DIR
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/syscal-cli-page.XXXXXX")
trap 'rm -rf "$work"' EXIT
bash "$3/packaging/man/syscal-cli-man" "$1" "$2" "$work/syscal-cli.1" syscal orvex-bench orvex-sim-source
bash "$3/packaging/man/check-syscal-cli-page" "$work/syscal-cli.1" "$2"
