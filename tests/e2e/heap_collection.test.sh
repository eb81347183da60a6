#!/usr/bin/env bash
# The web process's whole-heap collections (kWholeHeapCollection in
# src/platform/webkit_workarounds.h): the program, fed a generated race, has the script engine
# log its collections (JSC_logGC), and full collections keep coming, one every 10 s; left to
# its own schedule the engine made none in a minute of frames. Counting frames, as the desktop
# benchmark does, the web process writes each forced collection's start, length and CPU time.
set -uo pipefail

PROGRAM=${HC_BINARY_DIR:?}/src/main/halcyra
SIM=$HC_BINARY_DIR/tools/halcyra-sim
source "$(dirname "$0")/support/desktop.sh"
require Xvfb openbox node "$PROGRAM" "$SIM"
start_work heap
start_display
isolate_names heap

"$SIM" --race --cars 22 --classes 2 --shm-name "$HALCYRA_SHM_NAME" >"$WORK/sim.log" 2>&1 </dev/null &
PIDS+=($!)
wait_for 20 grep -q '^ready ' "$WORK/sim.log" || { echo "not ok - the stand-in did not start"; exit 1; }
JSC_logGC=1 HALCYRA_FRAME_COUNTS=1 "$PROGRAM" >"$LOG" 2>"$WORK/err" &
PIDS+=($!)

full_collections() { grep -c '=> FullCollection' "$WORK/err"; }
three_full_collections() { [ "$(full_collections)" -ge 3 ]; }
check "the web process collects its whole heap again and again" wait_for 90 three_full_collections
echo "  $(full_collections) full and $(grep -c '=> EdenCollection' "$WORK/err") young collections"
# "halcyra-collection <start us> <length us> <CPU time us>", one for each forced collection.
timed_collections() { grep -cE '^halcyra-collection [0-9]+ [1-9][0-9]* [0-9]+$' "$WORK/err"; }
two_timed_collections() { [ "$(timed_collections)" -ge 2 ]; }
check "each forced collection writes its start, length and CPU time" wait_for 30 two_timed_collections
if grep -q "WebKit workaround not applied" "$WORK/err"; then
  echo "not ok - a workaround was not applied: $(grep "WebKit workaround not applied" "$WORK/err" | head -3)"
  FAILURES=$((FAILURES + 1))
fi

[ "$FAILURES" -eq 0 ] && echo "all passed" || echo "$FAILURES failed"
exit $((FAILURES > 0))
