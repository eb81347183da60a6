#!/usr/bin/env bash
# An X display of the caller's own, for the desktop tests and benchmarks:
#
#   bash tests/e2e/support/display.sh [--compositor] [--size WIDTHxHEIGHTxDEPTH]
#
# Xvfb on a free display number, openbox once it manages the screen, and xcompmgr with
# --compositor. Prints "display :N" on standard output once the display is ready, then stays
# until it is ended (TERM, INT or HUP) or Xvfb ends, and ends what it started. What went
# wrong goes to standard error, with a non-zero exit.
set -u

size=1920x1080x24
compositor=false
while [ $# -gt 0 ]; do
  case "$1" in
    --compositor) compositor=true ;;
    --size) size=$2; shift ;;
    *) echo "usage: bash display.sh [--compositor] [--size WIDTHxHEIGHTxDEPTH]" >&2; exit 2 ;;
  esac
  shift
done

children=()
end_children() {
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do kill "${children[i]}" 2>/dev/null; done
  wait 2>/dev/null
}
trap end_children EXIT
trap 'exit 0' TERM INT HUP

within() {  # within SECONDS COMMAND...: true once COMMAND is, polled every 0.2 s
  local until=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.2; done
  return 1
}
ended() { ! kill -0 "$1" 2>/dev/null; }

# A display number nobody holds; one taken meanwhile by another server ends our Xvfb, and
# another number is tried.
xvfb=
for _ in 1 2 3 4 5; do
  for _ in $(seq 20); do
    number=$((100 + RANDOM % 800))
    [ -e /tmp/.X11-unix/X$number ] || [ -e /tmp/.X$number-lock ] || break
  done
  Xvfb :$number -screen 0 "$size" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  socket_or_ended() { [ -e /tmp/.X11-unix/X$number ] || ended "$xvfb"; }
  within 10 socket_or_ended
  if ! ended "$xvfb" && [ -e /tmp/.X11-unix/X$number ]; then break; fi
  kill "$xvfb" 2>/dev/null
  xvfb=
done
[ -n "$xvfb" ] || { echo "Xvfb did not start" >&2; exit 1; }
children+=("$xvfb")
export DISPLAY=:$number

# A window mapped while openbox still starts may wait long for it on a busy machine: go on
# once openbox manages the screen, which it says on the root window. An openbox that ended
# without managing it is started again, twice at most; what it said is shown when it never does.
managing() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
log=$(mktemp /tmp/hc-openbox.XXXXXX)
children+=("")  # openbox's place, so that it ends before Xvfb
for tries in 1 2 3; do
  openbox >>"$log" 2>&1 &
  wm=$!
  children[-1]=$wm
  managing_or_ended() { managing || ended "$wm"; }
  within 30 managing_or_ended
  managing && break
  if ! ended "$wm" || [ $tries = 3 ]; then
    echo "openbox did not manage the screen; it said:" >&2
    tail -5 "$log" >&2
    rm -f "$log"
    exit 1
  fi
done
rm -f "$log"

if [ "$compositor" = true ]; then
  xcompmgr >/dev/null 2>&1 &
  children+=($!)
fi
sleep 0.5  # the compositor and the window manager's first redraw settle
echo "display $DISPLAY"

wait "$xvfb"
