#!/usr/bin/env bash
# The real program on a real X server (Xvfb + openbox + an XEmbed tray), built with the
# fixture front end whose pages log what they receive: windows, titles, positions (the
# overlay manager centred with its frame), flags, click-through, Ctrl+Shift+G, the second
# start, page commands (and requests with fields of the wrong type, rejected), shared local
# storage, telemetry events (and none to a page that does not listen), and the tray's Quit
# (through the XEmbed status icon) saving the layout with exit code 0.
set -uo pipefail

BIN=${HC_BINARY_DIR:?}/tests
PROGRAM=$BIN/halcyra-fixture
SHAPE=$BIN/input-shape
source "$(dirname "$0")/support/desktop.sh"
require Xvfb openbox trayer xdotool xprop xwininfo dbus-run-session node "$PROGRAM"
start_work desktop

# A display of our own.
start_display
start_xembed_tray

# Injected names, a temporary HOME.
isolate_names desktop-test

cd "$WORK"
dbus-run-session -- "$PROGRAM" >"$LOG" 2>"$WORK/err.log" &
PROGRAM_PID=$!

window() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
logged() { grep -qF -- "$1" "$LOG"; }
count_logged() { grep -cF -- "$1" "$LOG"; }

LABELS=(standings relative telemetry radar fuel wind inputs inputgraph tyres flags pitstop session rivals h2h)
declare -A POS=([standings]="24,24" [relative]="1530,640" [telemetry]="756,880" [radar]="770,500" [fuel]="1580,24"
  [wind]="1180,900" [inputs]="760,800" [inputgraph]="760,700" [tyres]="24,640" [flags]="810,120"
  [pitstop]="1580,260" [session]="1600,380" [rivals]="520,24" [h2h]="650,960")
declare -A SIZE=([standings]="440x560" [relative]="370x300" [telemetry]="420x190" [radar]="380x270" [fuel]="310x200"
  [wind]="110x110" [inputs]="330x80" [inputgraph]="330x100" [tyres]="280x220" [flags]="310x70"
  [pitstop]="300x260" [session]="280x300" [rivals]="880x60" [h2h]="630x90")

check "fifteen pages load with the script bridge" wait_for 30 fixture_pages_loaded "$LOG"
check "the overlay manager is titled Halcyra" test -n "$(window Halcyra)"

# The overlay manager with the frame openbox puts around it, centred on the work area: the
# frame is the window's outermost ancestor below the root, and its centre lies within half a
# pixel of the area's.
frame_of() {
  local id=$1 parent root
  root=$(xwininfo -root | awk '/Window id/ {print $4}')
  while parent=$(xwininfo -children -id "$id" | awk '/Parent window id/ {print $4}') &&
    [ -n "$parent" ] && [ "$parent" != "$root" ]; do id=$parent; done
  echo "$id"
}
manager_centred() {
  local fx fy fw fh ax ay aw ah
  read -r fx fy fw fh < <(xwininfo -id "$(frame_of "$(window Halcyra)")" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  read -r ax ay aw ah _ < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g')
  MANAGER_FRAME="${fw}x${fh}+${fx}+${fy} in the work area ${aw}x${ah}+${ax}+${ay}"
  local dx=$((2 * fx + fw - 2 * ax - aw)) dy=$((2 * fy + fh - 2 * ay - ah))
  [ "$fh" -gt 720 ] && [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]
}
check "the overlay manager, frame included, is centred on the work area" wait_for 5 manager_centred
echo "# manager frame $MANAGER_FRAME"

widget_ok() {
  local label=$1 id geometry state
  id=$(window "Halcyra $label")
  [ -n "$id" ] || { echo "  no window Halcyra $label"; return 1; }
  geometry=$(xdotool getwindowgeometry "$id")
  grep -q "Position: ${POS[$label]} " <<<"$geometry" || { echo "  $label at: $geometry"; return 1; }
  grep -q "Geometry: ${SIZE[$label]}" <<<"$geometry" || { echo "  $label size: $geometry"; return 1; }
  state=$(xprop -id "$id" _NET_WM_STATE)
  grep -q _NET_WM_STATE_ABOVE <<<"$state" && grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$state" ||
    { echo "  $label state: $state"; return 1; }
  [ "$("$SHAPE" "$id")" = 0 ] || { echo "  $label takes the mouse"; return 1; }
}
for label in "${LABELS[@]}"; do check "widget $label: title, position, size, above, skip-taskbar, click-through" widget_ok "$label"; done
check "the manager takes the mouse" test "$("$SHAPE" "$(window Halcyra)")" -ge 1
check "the page title never renames a window" test -z "$(xdotool search --name 'page title' 2>/dev/null)"

# Page commands round-trip.
check "an accepted command resolves with null" wait_for 10 logged "[fuel] log: invoke-ok fuel null"
check "an unknown command is rejected" logged "invoke-err fuel command no_such_command not found"
check "a bad argument is rejected naming it" logged 'invoke-err fuel invalid args `enabled` for command `set_edit_mode`: expected a boolean'
all_bad_rejected() { [ "$(grep -c 'bad-request fuel [a-z-]* rejected' "$LOG")" -ge 7 ]; }
check "requests with fields of the wrong type are rejected" wait_for 10 all_bad_rejected
check "setSize(NaN, 100) is rejected naming the field" \
  logged 'bad-request fuel size-nan rejected invalid `width` for setSize: expected a number from 1 to 16384'
check "an argument with a lone surrogate settles its promise" wait_for 10 logged "lone-surrogate fuel settled"
check "the program goes on after them" kill -0 $PROGRAM_PID

# Local storage set in the manager fires the change event in a widget.
check "local storage is shared across windows" wait_for 10 logged "[h2h] log: storage h2h hc.test from-settings"

# Telemetry events reach every page (the simulator is absent: disconnected frames).
telemetry_everywhere() { [ "$(count_logged 'connected false')" -ge 15 ]; }
check "telemetry frames reach all fifteen pages" wait_for 10 telemetry_everywhere
# One frame, parsed once: of the frames the fourteen listening pages got in their first 6 s,
# only those of one page were made in that page's own realm, and every one was frozen.
parsed_once() {
  [ "$(count_logged 'frames-own ')" -ge 14 ] || return 1
  grep -oE 'frames-own [a-z0-9]+ [0-9]+ [0-9]+ [a-z]+' "$LOG" | awk '
    { frames = $3 > frames ? $3 : frames; own += $4; if ($3 < 3 || $5 != "true") bad = 1 }
    END { ok = bad == 0 && own <= frames + 1
          if (!ok) print "  most frames a page got: " frames ", own-realm frames in all pages: " own
          exit !ok }'
}
check "each frame is parsed once for every page, frozen" wait_for 15 parsed_once
# The session page listens only for its first frame: before and after, the others get
# frames (one a second) and it gets none.
check "a page that does not listen gets no frames" wait_for 10 logged "frames-unheard session 0"
check "a page that stopped listening gets no more frames" wait_for 10 logged "frames-after-unlisten session 0"

# Ctrl+Shift+G: widgets take the mouse, pages get edit-mode true; again: false.
xdotool key ctrl+shift+g
edit_on() { [ "$(count_logged 'edit-mode' | head -1)" -ge 15 ] && logged "edit-mode standings true"; }
check "Ctrl+Shift+G sends edit-mode true" wait_for 5 edit_on
check "in edit mode the widgets take the mouse" test "$("$SHAPE" "$(window 'Halcyra fuel')")" -ge 1
xdotool key ctrl+shift+g
check "Ctrl+Shift+G again sends edit-mode false" wait_for 5 logged "edit-mode standings false"
check "switching edit mode off saves the layout" wait_for 5 test -f "$LAYOUT"
check "placing the windows at creation records no move" test "$(cat "$LAYOUT" 2>/dev/null)" = "{}"
check "the widgets ignore the mouse again" test "$("$SHAPE" "$(window 'Halcyra fuel')")" = 0

# Holding the combination toggles once.
before=$(count_logged "edit-mode standings")
xdotool keydown ctrl+shift+g; sleep 1.5; xdotool keyup g shift ctrl
sleep 0.5
check "holding Ctrl+Shift+G toggles once" test "$(count_logged 'edit-mode standings')" = $((before + 1))
xdotool key ctrl+shift+g  # back off
sleep 0.5

# A second start hands over and exits 0; the hidden manager comes back.
xdotool windowunmap "$(window Halcyra)"
sleep 0.5
"$PROGRAM" --ignored >"$WORK/second.log" 2>&1
check "a second start exits 0" test $? = 0
check "the second start brings the manager back" wait_for 5 test -n "$(xdotool search --onlyvisible --name '^Halcyra$' 2>/dev/null)"

# A widget moved by the window manager is recorded; the tray's Quit saves it and exits 0.
xdotool windowmove "$(window 'Halcyra fuel')" 100 200
sleep 0.5
xdotool mousemove 1918 1064 click 3
sleep 1
xdotool key Up Return
quit_ok=1
for _ in $(seq 50); do kill -0 $PROGRAM_PID 2>/dev/null || { quit_ok=0; break; }; sleep 0.2; done
check "the tray's Quit ends the program" test $quit_ok = 0
wait $PROGRAM_PID
check "with exit code 0" test $? = 0
check "Quit saved the moved widget" grep -q '"x": 100.0' "$LAYOUT"
check "nothing on stderr from the program" test -z "$(grep -v -e dbus-daemon -e '^$' "$WORK/err.log")"

if [ $FAILURES -ne 0 ]; then
  echo "--- program output"; tail -40 "$LOG"; echo "--- stderr"; tail -20 "$WORK/err.log"
  exit 1
fi
