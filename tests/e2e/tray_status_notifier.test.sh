#!/usr/bin/env bash
# The tray on a desktop with both kinds of tray: an XEmbed tray (trayer) and, on the session
# bus, a StatusNotifierWatcher, with or without a StatusNotifier host (fixture/sni_host.py
# plays the host and reads the item over D-Bus). While the watcher has no host the status
# icon docks in the XEmbed tray; once a host registers the StatusNotifier item replaces it:
# its title and tooltip "Halcyra" with the icon, its menu's three items; Activate (the
# host's left click) brings the hidden manager back, ContextMenu opens the menu at the
# pointer, "Open Halcyra" brings the manager back, "Edit layout (Ctrl+Shift+G)" switches edit
# mode on. When the watcher goes, the status icon docks again; a new watcher with a host gets
# the item again, whose "Quit" saves the layout and ends the program with exit code 0. The
# program is the desktop tests' fixture build.
set -uo pipefail

BIN=${HC_BINARY_DIR:?}/tests
PROGRAM=$BIN/halcyra-fixture
HOST=$(cd "$(dirname "$0")" && pwd)/fixture/sni_host.py
source "$(dirname "$0")/support/desktop.sh"
require Xvfb openbox trayer xdotool xwininfo dbus-run-session gdbus status-notifier-watcher node "$PROGRAM"
/usr/bin/python3 -c 'from gi.repository import Gio' 2>/dev/null || { echo "missing python3-gi"; exit 1; }
start_work tray
# The watcher and the hosts live on the program's session bus, which ends with the program.
cleanup_more() { for pid in $(cat "$WORK"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null; done; }

start_display
start_xembed_tray

isolate_names tray-test

# A session bus with the watcher (and no host) on it before the program builds its tray; the
# program replaces the wrapper, so the session's exit code is the program's.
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
manager_shown() { test -n "$(xdotool search --onlyvisible --name '^Halcyra$' 2>/dev/null)"; }
hide_manager() { xdotool windowunmap "$(xdotool search --name '^Halcyra$' | head -1)"; sleep 0.5; }
# The status icon docked in trayer: a window of the program inside trayer's panel.
docked() { xwininfo -tree -id "$(xdotool search --classname '^panel$' | head -1)" | grep -q '"halcyra-fixture"'; }
undocked() { ! docked; }
start_host() {  # start_host NAME: a host registered with the watcher running now
  tray host >"$WORK/$1.out" 2>&1 &
  echo $! >"$WORK/$1.pid"
  wait_for 10 grep -q '^host$' "$WORK/$1.out"
}
# One property of the item, as gdbus prints it (byte arrays as BYTES).
item_property() {
  local where
  where=$(tray item) || return 1
  gdbus call --session -d "${where% *}" -o "${where#* }" -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem "$1" | sed -E 's/\[byte [^]]*\]/BYTES/g'
}
item_call() {  # item_call METHOD ARGS...
  local where
  where=$(tray item) || return 1
  gdbus call --session -d "${where% *}" -o "${where#* }" -m "org.kde.StatusNotifierItem.$1" "${@:2}" >/dev/null
}

check "fifteen pages load" wait_for 30 fixture_pages_loaded "$LOG"
check "with a watcher but no host, the status icon docks in the XEmbed tray" wait_for 5 docked

start_host host1
check "once a host registers, the status icon leaves the XEmbed tray" wait_for 5 undocked

tray show >"$WORK/menu" 2>"$WORK/menu.err"
check "the item is registered with the watcher" test $? = 0
printf 'Halcyra\nOpen Halcyra\nEdit layout (Ctrl+Shift+G)\nQuit\n' >"$WORK/expected"
labels_only() { head -1 "$WORK/menu"; tail -n +2 "$WORK/menu" | cut -f2 | sed -E 's/ (enabled|visible|type|shortcut)=.*$//'; }
check "title Halcyra, then Open Halcyra, Edit layout (Ctrl+Shift+G), Quit in that order" \
  diff <(labels_only) "$WORK/expected"
check "no separators, no accelerators, none disabled or hidden" \
  test -z "$(tail -n +2 "$WORK/menu" | grep -E 'type=separator|shortcut=|enabled=False|visible=False')"
# The program's icon is 32 x 32.
check "the tooltip is titled Halcyra and shows the icon" \
  test "$(item_property ToolTip)" = "(<('', [(32, 32, BYTES)], 'Halcyra', '')>,)"
check "the item shows the icon" test "$(item_property IconPixmap)" = "(<[(32, 32, BYTES)]>,)"
check "the item is no menu of its own: a click activates it" test "$(item_property ItemIsMenu)" = "(<false>,)"

hide_manager
item_call Activate 0 0
check "Activate (the host's left click) brings the hidden manager back" wait_for 5 manager_shown

xdotool mousemove 600 400
item_call ContextMenu 600 400
# A window of the program with its corner at the pointer or a few pixels right of and below
# it, where GTK puts a menu opened at the pointer.
menu_at_pointer() {
  local id X Y
  for id in $(xdotool search --onlyvisible --classname '^halcyra-fixture$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^[XY]=')"
    [ "$X" -ge 600 ] && [ "$X" -le 608 ] && [ "$Y" -ge 400 ] && [ "$Y" -le 408 ] && return 0
  done
  return 1
}
check "ContextMenu opens the menu at the pointer" wait_for 5 menu_at_pointer
xdotool key Escape

hide_manager
tray click "Open Halcyra"
check "Open Halcyra brings the hidden manager back" wait_for 5 manager_shown

tray click "Edit layout (Ctrl+Shift+G)"
check "Edit layout switches edit mode on" wait_for 5 logged "edit-mode standings true"
check "switching it on saves nothing" test ! -e "$LAYOUT"

kill "$(cat "$WORK/watcher.pid")"
check "when the watcher goes, the status icon docks again" wait_for 5 docked

status-notifier-watcher >>"$WORK/watcher.log" 2>&1 &
echo $! >"$WORK/watcher.pid"
timeout 10 gdbus wait --session org.kde.StatusNotifierWatcher
check "a new watcher gets the item" wait_for 10 test -n "$(tray item 2>/dev/null)"
start_host host2
check "and with its host the item replaces the status icon again" wait_for 5 undocked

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
