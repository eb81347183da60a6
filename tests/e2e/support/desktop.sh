# Shared by the shell-driven desktop tests and benchmarks: reporting checks, waiting, and
# an X display of the script's own. Source it after setting PIDS=() (processes to end at
# exit) and FAILURES=0, or call start_work.

# start_work TAG: a work folder of the script's own ($WORK) and the processes it starts
# (PIDS), ended at exit, the last started first. A script with more to end at exit defines
# cleanup_more, which runs before them.
start_work() {
  WORK=$(mktemp -d "/tmp/hc-$1.XXXXXX")
  PIDS=()
  trap end_work EXIT
}

end_work() {
  declare -F cleanup_more >/dev/null && cleanup_more
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; FAILURES=$((FAILURES + 1)); fi
}

wait_for() {  # wait_for SECONDS COMMAND...
  local until=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.2; done
  return 1
}

# start_display FIRST: Xvfb on a free display number from FIRST up, with openbox; exports
# DISPLAY and adds both processes to PIDS. Ends the script when Xvfb does not start.
start_display() {
  local first=$1 number
  for _ in 1 2 3 4 5; do
    number=$((first + RANDOM % 400))
    [ -e /tmp/.X11-unix/X$number ] || [ -e /tmp/.X$number-lock ] || break
  done
  Xvfb :$number -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  PIDS+=($!)
  export DISPLAY=:$number
  wait_for 10 test -e /tmp/.X11-unix/X$number || { echo "Xvfb did not start"; exit 1; }
  # Go on once openbox manages the screen: a window mapped while it still starts may wait
  # long for it on a busy machine. An openbox that ended without managing it is started
  # again, twice at most; what it said is shown when it never does.
  local tries wm
  for tries in 1 2 3; do
    openbox >>"$WORK/openbox.log" 2>&1 &
    wm=$!
    PIDS+=($wm)
    wait_for 30 wm_up_or_ended "$wm"
    wm_managing && return 0
    kill -0 "$wm" 2>/dev/null && break  # running, and still not managing it
  done
  echo "openbox did not start; it said:"
  tail -5 "$WORK/openbox.log"
  exit 1
}

# start_xembed_tray: an XEmbed tray (trayer) 100 x 32 px in the screen's bottom right
# corner, its icons from its right edge; added to PIDS.
start_xembed_tray() {
  trayer --edge bottom --align right --widthtype pixel --width 100 --height 32 >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 1
}

# True once openbox manages the screen, or once the openbox process PID has ended.
wm_up_or_ended() { wm_managing || ! kill -0 "$1" 2>/dev/null; }

wm_managing() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# isolate_names TAG: a temporary HOME under $WORK and names no other run uses, with the
# pages' console on stdout. Sets LOG and LAYOUT (where the program keeps its layout).
isolate_names() {
  local tag=$1
  export HOME=$WORK/home
  mkdir -p "$HOME"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  export HALCYRA_INSTANCE_KEY=$tag-$$
  export HALCYRA_SHM_NAME=/hc-$tag-$$
  export HALCYRA_STREAM_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  export HALCYRA_CONSOLE_TO_STDOUT=1
  LOG=$WORK/out.log
  LAYOUT=$HOME/.config/com.orbetta.halcyra/layout.json
}
