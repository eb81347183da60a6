# Shared by the shell-driven desktop tests and benchmarks: reporting checks, waiting, and
# an X display of the script's own. Source it after setting PIDS=() (processes to end at
# exit) and FAILURES=0.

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
  openbox >/dev/null 2>&1 &
  PIDS+=($!)
}
