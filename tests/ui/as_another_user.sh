#!/bin/sh
# Runs a test program as a user who is not root: the read-only cases that
# root's permissions make impossible (root may write any file). As root it
# drops to nobody with setpriv; otherwise it runs as it is. Exits 77 (skipped)
# when nobody cannot reach the program, as in a private build folder.
set -eu
if [ "$(id -u)" != 0 ]; then exec "$@"; fi
command -v setpriv >/dev/null || { echo "skipped: no setpriv to leave root with"; exit 77; }
drop() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp TMPDIR=/tmp "$@"; }
drop test -x "$1" || { echo "skipped: nobody cannot run $1"; exit 77; }
drop "$@"
exit $?
