# Shared by the shell-driven desktop tests and benchmarks: what a script needs, reporting
# checks, waiting, and an X display of the script's own. Source it, then set PIDS=()
# (processes to end at exit) and FAILURES=0, or call start_work.

# require COMMAND...: ends the script, saying "missing COMMAND", unless each is a command on
# PATH or (named by its path) an executable file.
require() {
  local command
  for command in "$@"; do command -v "$command" >/dev/null || { echo "missing $command"; exit 1; }; done
}

# start_work TAG: a work folder of the script's own ($WORK), the processes it starts (PIDS),
# ended at exit, the last started first, and its count of failed checks (FAILURES). A script
# with more to end at exit defines cleanup_more, which runs before them.
start_work() {
  WORK=$(mktemp -d "/tmp/hc-$1.XXXXXX")
  PIDS=()
  FAILURES=0
  trap end_work EXIT
}

end_work() {
  declare -F cleanup_more >/dev/null && cleanup_more
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
  # The run's own simulator block (isolate_names named it), which a killed stand-in leaves.
  if [ -n "${HALCYRA_SHM_NAME:-}" ] && [ -x "${HC_BINARY_DIR:-}/tools/halcyra-sim" ]; then
    "$HC_BINARY_DIR/tools/halcyra-sim" --unlink --shm-name "$HALCYRA_SHM_NAME" >/dev/null 2>&1 || true
  fi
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

SUPPORT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# start_display [--compositor] [--size WxHxD]: a display of the script's own (support/display.sh);
# exports DISPLAY and adds it to PIDS. Ends the script when the display does not start.
start_display() {
  bash "$SUPPORT/display.sh" "$@" >"$WORK/display" 2>"$WORK/display.log" &
  local display=$!
  PIDS+=($display)
  ready_or_ended() { grep -q '^display ' "$WORK/display" || ! kill -0 "$display" 2>/dev/null; }
  wait_for 120 ready_or_ended
  grep -q '^display ' "$WORK/display" || { echo "no display:"; cat "$WORK/display.log"; exit 1; }
  export DISPLAY=$(sed -n 's/^display //p' "$WORK/display")
}

# fixture_pages_loaded LOG: the fixture build's fifteen pages said, in LOG, that they have the
# script bridge.
fixture_pages_loaded() { [ "$(grep -c ' script-bridge true' "$1")" -ge 15 ]; }

# start_xembed_tray: an XEmbed tray (trayer) 100 x 32 px in the screen's bottom right
# corner, its icons from its right edge; added to PIDS.
start_xembed_tray() {
  trayer --edge bottom --align right --widthtype pixel --width 100 --height 32 >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 1
}

# isolate_names TAG: a temporary HOME under $WORK and names no other run uses, with the
# pages' console on stdout (support/isolated_names.js). Sets LOG and LAYOUT (where the
# program keeps its layout).
isolate_names() {
  eval "$(node "$SUPPORT/isolated_names.js" "$1" "$WORK")" || { echo "no isolated names"; exit 1; }
  LOG=$WORK/out.log
  LAYOUT=$XDG_CONFIG_HOME/com.orbetta.halcyra/layout.json
}
