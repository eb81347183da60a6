#!/usr/bin/env bash
# The tray through its StatusNotifier path (AppIndicator): with a StatusNotifierWatcher on
# the session bus the program registers an indicator item, and this test plays the tray
# host over D-Bus: the item's title and its menu's three items, then "Open Halcyra" (the
# hidden manager comes back), "Edit layout (Ctrl+Shift+G)" (edit mode on) and "Quit" (the
# layout saved, exit code 0). The program is the desktop tests' fixture build.
set -uo pipefail

BIN=${HC_BINARY_DIR:?}/tests
PROGRAM=$BIN/halcyra-fixture
HOST=$(cd "$(dirname "$0")" && pwd)/fixture/sni_menu.py
for tool in Xvfb openbox xdotool dbus-run-session gdbus status-notifier-watcher node; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || { echo "missing python3-gi"; exit 1; }
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM"; exit 1; }

FAILURES=0
source "$(dirname "$0")/support/desktop.sh"
start_work tray
cleanup_more() { [ -s "$WORK/watcher.pid" ] && kill "$(cat "$WORK/watcher.pid")" 2>/dev/null; }

start_display
sleep 0.5

isolate_names tray-test

# A session bus with the watcher on it before the program builds its tray; the program
# replaces the wrapper, so the session's exit code is the program's.
cd "$WORK"
dbus-run-session -- bash -c '
  echo "$DBUS_SESSION_BUS_ADDRESS" >"$0/bus"
  status-notifier-watcher >"$0/watcher.log" 2>&1 &
  echo $! >"$0/watcher.pid"
  timeout 10 gdbus wait --session org.kde.StatusNotifierWatcher || exit 90
  exec "$1"' "$WORK" "$PROGRAM" >"$LOG" 2>"$WORK/err.log" &
PROGRAM_PID=$!
wait_for 10 test -s "$WORK/bus" || { echo "no session bus"; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(cat "$WORK/bus")
tray() { /usr/bin/python3 "$HOST" "$@"; }
logged() { grep -qF -- "$1" "$LOG"; }

check "fifteen pages load" wait_for 30 fixture_pages_loaded "$LOG"

tray show >"$WORK/menu" 2>"$WORK/menu.err"
check "the item is registered with the watcher" test $? = 0
printf 'Halcyra\nOpen Halcyra\nEdit layout (Ctrl+Shift+G)\nQuit\n' >"$WORK/expected"
labels_only() { head -1 "$WORK/menu"; tail -n +2 "$WORK/menu" | cut -f2 | sed -E 's/ (enabled|visible|type|shortcut)=.*$//'; }
check "title Halcyra, then Open Halcyra, Edit layout (Ctrl+Shift+G), Quit in that order" \
  diff <(labels_only) "$WORK/expected"
check "no separators, no accelerators, none disabled or hidden" \
  test -z "$(tail -n +2 "$WORK/menu" | grep -E 'type=separator|shortcut=|enabled=False|visible=False')"

xdotool windowunmap "$(xdotool search --name '^Halcyra$' | head -1)"
sleep 0.5
tray click "Open Halcyra"
check "Open Halcyra brings the hidden manager back" \
  wait_for 5 test -n "$(xdotool search --onlyvisible --name '^Halcyra$' 2>/dev/null)"

tray click "Edit layout (Ctrl+Shift+G)"
check "Edit layout switches edit mode on" wait_for 5 logged "edit-mode standings true"
check "switching it on saves nothing" test ! -e "$LAYOUT"

xdotool windowmove "$(xdotool search --name '^Halcyra fuel$' | head -1)" 100 200
sleep 0.5
tray click "Quit" 2>"$WORK/quit.err"
ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
check "Quit ends the program" wait_for 10 ended
wait "$PROGRAM_PID"
check "with exit code 0" test $? = 0
check "Quit saved the layout with the moved widget" grep -q '"x": 100.0' "$LAYOUT"
check "nothing on stderr from the program" test -z "$(grep -v -e dbus-daemon -e '^$' -e SpiRegistry "$WORK/err.log")"

if [ $FAILURES -ne 0 ]; then
  echo "--- menu"; cat "$WORK/menu" "$WORK/menu.err"
  echo "--- program output"; tail -30 "$LOG"; echo "--- stderr"; tail -20 "$WORK/err.log"
  exit 1
fi
