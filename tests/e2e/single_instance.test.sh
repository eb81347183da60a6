#!/usr/bin/env bash
# The single-instance socket against other local processes, on the real program (the
# desktop tests' fixture build): a connection of another user is closed unheard; a
# connection of this user that sends one byte every half second keeps neither the UI nor a
# real second start waiting and is cut off; and when another user holds the name first,
# this user's start is handed nothing, says so on stderr and starts on its own.
set -uo pipefail

BIN=${HC_BINARY_DIR:?}/tests
PROGRAM=$BIN/halcyra-fixture
source "$(dirname "$0")/support/desktop.sh"
require Xvfb openbox xdotool dbus-run-session node "$PROGRAM" /usr/bin/python3
[ "$(id -u)" = 0 ] || { echo "SKIP: another user's processes need root to make"; exit 0; }
OTHER_USER=65534

start_work single
# The other user's scripts run below a subshell of ours, so they are found by their user.
cleanup_more() { [ -n "${NAME:-}" ] && pkill -u "$OTHER_USER" -f -- "$NAME" 2>/dev/null; }

start_display
isolate_names single-instance
NAME=com.orbetta.halcyra.$(id -u).$HALCYRA_INSTANCE_KEY
cd "$WORK"

# start_program OUT ERR: the program on a session bus of its own; PROGRAM_PID is its id.
start_program() {
  dbus-run-session -- bash -c 'echo $$ >"$0/program.pid"; exec "$1"' "$WORK" "$PROGRAM" >"$1" 2>"$2" &
  PIDS+=($!)
  wait_for 10 test -s "$WORK/program.pid" || { echo "the program did not start"; exit 1; }
  PROGRAM_PID=$(cat "$WORK/program.pid")
  rm -f "$WORK/program.pid"
  PIDS+=("$PROGRAM_PID")
}
end_program() { kill "$PROGRAM_PID" 2>/dev/null; wait_for 10 bash -c "! kill -0 $PROGRAM_PID 2>/dev/null"; }

# python3 - ARGS <<SCRIPT as another user.
as_other_user() {
  /usr/bin/python3 -c "import os, sys; os.setgid($OTHER_USER); os.setuid($OTHER_USER); sys.argv = sys.argv[1:]; exec(sys.stdin.read())" "$@"
}

manager_shown() { test -n "$(xdotool search --onlyvisible --name '^Halcyra$' 2>/dev/null)"; }
edit_mode_lines() { grep -c "edit-mode standings" "$LOG"; }

# --- This user's copy holds the name.
start_program "$LOG" "$WORK/err.log"
check "the program starts" wait_for 30 fixture_pages_loaded "$LOG"
xdotool windowunmap "$(xdotool search --name '^Halcyra$' | head -1)"
wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Halcyra\$" >/dev/null 2>&1'

# Another user's second start: closed without being read, nothing shown.
as_other_user <<'PY' >"$WORK/intruder.log" 2>&1 - "$NAME"
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect('\0' + sys.argv[1])
try:  # the copy may close it before anything is sent
    s.sendall(b'/\0')
    s.shutdown(socket.SHUT_WR)
    s.recv(1)
except OSError:
    pass
print('closed', flush=True)
PY
check "another user's connection ends" grep -q closed "$WORK/intruder.log"
# Ctrl+Shift+G, handled after that connection, is the point by which it would have been heard.
before=$(edit_mode_lines)
xdotool key ctrl+shift+g
check "the UI goes on after it" wait_for 5 test "$(edit_mode_lines)" -gt "$before"
check "another user's second start shows nothing" bash -c '! xdotool search --onlyvisible --name "^Halcyra\$" >/dev/null 2>&1'

# This user's slow sender: one byte every 0.5 s, for as long as it is heard.
/usr/bin/python3 - "$NAME" <<'PY' >"$WORK/slow.log" 2>&1 &
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect('\0' + sys.argv[1])
print('connected', flush=True)
try:
    while True:
        s.send(b'x')
        time.sleep(0.5)
except OSError:
    print('cut', flush=True)
PY
PIDS+=($!)
wait_for 5 grep -q connected "$WORK/slow.log"
# Were its bytes read on the UI thread, the UI would wait on them for hours.
"$PROGRAM" >"$WORK/second.log" 2>&1
check "a real second start meanwhile exits 0" test $? = 0
check "and the UI, not held up by the slow sender, brings the manager back" wait_for 5 manager_shown
check "the slow sender is cut off" wait_for 10 grep -q cut "$WORK/slow.log"
end_program

# --- Another user holds the name first.
as_other_user <<'PY' >"$WORK/holder.log" 2>&1 - "$NAME" &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind('\0' + sys.argv[1])
s.listen(8)
print('held', flush=True)
while True:
    c, _ = s.accept()
    got = b''
    while True:
        data = c.recv(4096)
        if not data:
            break
        got += data
    print('got', len(got), flush=True)
    c.close()
PY
PIDS+=($!)
wait_for 5 grep -q held "$WORK/holder.log"
start_program "$WORK/out-held.log" "$WORK/err-held.log"
check "this user's start hands nothing to it" wait_for 10 grep -qx "got 0" "$WORK/holder.log"
check "says so on stderr" wait_for 10 grep -qF \
  "Halcyra: the single-instance socket is held by another user (uid $OTHER_USER); starting without it" "$WORK/err-held.log"
check "and starts on its own" wait_for 30 fixture_pages_loaded "$WORK/out-held.log"
end_program

if [ $FAILURES -ne 0 ]; then
  echo "--- program output"; tail -n 20 "$LOG"; echo "--- stderr"; tail -n 20 "$WORK/err.log" "$WORK/err-held.log" "$WORK/holder.log" "$WORK/intruder.log"
  exit 1
fi
