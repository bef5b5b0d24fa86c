#!/usr/bin/env bash
# `make run` without a display (scripts/run): its X server takes no client
# without the session's cookie, its VNC server lets no viewer in without the
# password it printed, neither secret shows on a command line, and nothing
# of the session is left once the wizard ends or the user presses Ctrl+C.
# A stand-in plays the wizard (SYSCAL_RUN_WIZARD): it reports where the
# session is, then runs until the test tells it to end.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

RUN_SCRIPT="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run"
VNC_LOGIN="$(cd "$(dirname "$0")" && pwd)/vnc_login.py"
for tool in x11vnc xauth xdpyinfo xprop python3 openssl ss ps; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed; scripts/install-deps installs it"
done

RUN_PID=""
stop_session() {
  # Only on a failure: the run and everything it started, by its group.
  if [ -n "$RUN_PID" ] && kill -0 "$RUN_PID" 2>/dev/null; then
    kill -KILL -- "-$RUN_PID" 2>/dev/null || true
    wait "$RUN_PID" 2>/dev/null || true
  fi
}
trap 'rc=$?; stop_session; (exit $rc); e2e_cleanup' EXIT

mkdir "$WORK/tmp" "$WORK/no-build"
mkfifo "$WORK/end"
cat >"$WORK/stand-in" <<EOF
#!/usr/bin/env bash
printf '%s\n%s\n' "\$DISPLAY" "\$XAUTHORITY" >"$WORK/session.part" && mv "$WORK/session.part" "$WORK/session"
read -r _ <"$WORK/end"
EOF
chmod +x "$WORK/stand-in"

# Starts scripts/run in a process group of its own, as a terminal's job,
# with its private folder under $WORK/tmp; waits until the stand-in runs.
# Sets RUN_PID, SESSION_DISPLAY, SESSION_XAUTH, PRIVATE, PORT, PASSWORD.
start_session() {
  rm -f "$WORK/session"
  set -m
  env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$WORK/tmp" SYSCAL_RUN_WIZARD="$WORK/stand-in" \
    bash "$RUN_SCRIPT" "$WORK/no-build" >"$WORK/run.out" 2>"$WORK/run.err" &
  RUN_PID=$!
  set +m
  local deadline=$(($(now_ms) + 15000))
  until [ -f "$WORK/session" ]; do
    kill -0 "$RUN_PID" 2>/dev/null || fail "scripts/run ended at start: $(cat "$WORK/run.err")"
    [ "$(now_ms)" -lt "$deadline" ] || fail "the stand-in did not start within 15 s"
    sleep 0.05
  done
  { read -r SESSION_DISPLAY; read -r SESSION_XAUTH; } <"$WORK/session"
  PRIVATE=$(dirname "$SESSION_XAUTH")
  [[ $PRIVATE == "$WORK/tmp/"* ]] || fail "the authority file $SESSION_XAUTH is not in a private folder of TMPDIR"
  local said
  said=$(cat "$WORK/run.out")
  [[ $said =~ 127\.0\.0\.1:([0-9]+)\ with\ the\ password\ ([^[:space:]]+) ]] ||
    fail "scripts/run did not print a port and a password: '$said'"
  PORT=${BASH_REMATCH[1]}
  PASSWORD=${BASH_REMATCH[2]}
}

# The processes of the session: every one has the session's XAUTHORITY.
session_pids() {
  grep -lsxzF "XAUTHORITY=$SESSION_XAUTH" /proc/[0-9]*/environ | sed 's|^/proc/\([0-9]*\)/environ$|\1|' || true
}

# Ends the session as WHAT says, checks scripts/run ended with STATUS within
# ten seconds, and that nothing of the session is left.
end_session() {
  local what=$1 status=$2 before rc=0 deadline
  before=$(session_pids | paste -sd, -)
  for name in Xvfb x11vnc $WINDOW_MANAGER; do
    ps -o comm= -p "$before" | grep -qx "$name" || fail "no $name among the session's processes ($before)"
  done
  case $what in
    wizard-ends) echo >"$WORK/end" ;;
    ctrl-c) kill -INT -- "-$RUN_PID" ;;  # the terminal's Ctrl+C reaches the whole job
    interrupt-run) kill -INT "$RUN_PID" ;;
  esac
  deadline=$(($(now_ms) + 10000))
  while kill -0 "$RUN_PID" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "$what: scripts/run still runs after 10 s"
    sleep 0.05
  done
  wait "$RUN_PID" || rc=$?
  RUN_PID=""
  [ "$rc" -eq "$status" ] || fail "$what: scripts/run ended with $rc, not $status: $(cat "$WORK/run.err")"
  for pid in ${before//,/ }; do
    ! kill -0 "$pid" 2>/dev/null || fail "$what: process $pid ($(ps -o args= -p "$pid")) is still running"
  done
  [ -z "$(session_pids)" ] || fail "$what: processes of the session still run: $(session_pids)"
  [ ! -e "$PRIVATE" ] || fail "$what: the private folder $PRIVATE is still there"
  # Another X server of a parallel run may take the display's number at once:
  # only a socket still served by this session's server, or one left with no
  # server at all, is a fault.
  local socket="/tmp/.X11-unix/X${SESSION_DISPLAY#:}" listener
  if [ -e "$socket" ]; then
    listener=$(ss -xlpH "src $socket" 2>/dev/null | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -1)
    [ -n "$listener" ] || fail "$what: the X server's socket is left behind"
    case ",$before," in *",$listener,"*) fail "$what: the X server's socket is still served by the session" ;; esac
  fi
  # The port is not checked: with no process of the session left nothing of
  # it listens, and another session on this machine may take the port at once.
  note "$what: scripts/run ended ($rc) and took everything with it"
}

# --- The session, closed to others; the wizard ends by itself.
start_session
note "display $SESSION_DISPLAY, VNC port $PORT"

# The VNC server listens on 127.0.0.1 alone (not on [::1], nor anywhere else).
vnc_pid=$(ps -o pid=,comm= -p "$(session_pids | paste -sd, -)" | awk '$2 == "x11vnc" { print $1; exit }')
[ -n "$vnc_pid" ] || fail "no x11vnc among the session's processes"
listening=$(ss -Hltnp | awk -v pid="pid=$vnc_pid," 'index($0, pid) { print $4 }' | sort -u | paste -sd ' ' -)
[ "$listening" = "127.0.0.1:$PORT" ] || fail "the VNC server listens on '$listening', not on 127.0.0.1:$PORT alone"

# A window manager manages the screen, when one is installed (the first that
# scripts/run knows of).
WINDOW_MANAGER=""
for wm in openbox fluxbox icewm xfwm4 metacity; do
  if command -v "$wm" >/dev/null 2>&1; then WINDOW_MANAGER=$wm; break; fi
done
if [ -n "$WINDOW_MANAGER" ]; then
  ps -o comm= -p "$(session_pids | paste -sd, -)" | grep -qx "$WINDOW_MANAGER" ||
    fail "no $WINDOW_MANAGER among the session's processes"
  XAUTHORITY="$SESSION_XAUTH" xprop -display "$SESSION_DISPLAY" -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
    fail "$WINDOW_MANAGER does not manage the session's screen"
  note "$WINDOW_MANAGER manages the screen"
else
  note "no window manager installed (openbox, fluxbox, icewm, xfwm4, metacity): the session runs bare"
fi

[ "$(stat -c %a "$PRIVATE")" = 700 ] || fail "the private folder has mode $(stat -c %a "$PRIVATE")"
for file in "$PRIVATE"/*; do
  [ "$(stat -c %a "$file")" = 600 ] || fail "$file has mode $(stat -c %a "$file"), not 600"
done
[ "$(grep -o -F -- "$PASSWORD" "$WORK/run.out" "$WORK/run.err" | wc -l)" = 1 ] ||
  fail "the password is not printed exactly once"

# Neither the cookie nor the password on any command line (the patterns come
# from a file: on grep's own command line they would find themselves).
cookie=$(xauth -f "$SESSION_XAUTH" nlist | awk '{ print $NF }')
[ ${#cookie} -eq 32 ] || fail "no cookie in $SESSION_XAUTH"
printf '%s\n%s\n' "$PASSWORD" "$cookie" >"$WORK/secrets"
shown=$(grep -lszF -f "$WORK/secrets" /proc/[0-9]*/cmdline || true)
[ -z "$shown" ] || fail "a secret shows on the command line of $(for f in $shown; do tr '\0' ' ' <"$f"; done)"

# The X server: the session's cookie lets a client in, none or another does not.
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" |
  xauth -q -f "$WORK/other-cookie" nmerge -
XAUTHORITY="$SESSION_XAUTH" xdpyinfo -display "$SESSION_DISPLAY" >/dev/null 2>&1 ||
  fail "a client with the session's cookie cannot connect"
for without in /dev/null "$WORK/other-cookie"; do
  if XAUTHORITY=$without xdpyinfo -display "$SESSION_DISPLAY" >/dev/null 2>&1; then
    fail "a client with XAUTHORITY=$without connects to the session's X server"
  fi
done

# The VNC server: only the password printed lets a viewer in.
other_first=x
[ "${PASSWORD:0:1}" != x ] || other_first=y
verdicts=$(printf '%s\n' "" "${PASSWORD:0:7}" "$other_first${PASSWORD:1}" "$PASSWORD" | python3 "$VNC_LOGIN" "$PORT") ||
  fail "VNC login: $verdicts"
[ "$verdicts" = $'refused\nrefused\nrefused\nlet in' ] ||
  fail "the VNC server's verdicts on no password, the first 7 characters, one changed, the printed one: $verdicts"

end_session wizard-ends 0

# --- Ctrl+C on the terminal, and an interrupt sent to scripts/run alone.
start_session
end_session ctrl-c 130
start_session
end_session interrupt-run 130
