#!/usr/bin/env bash
# Installs, builds and runs Halcyra fed by the simulator stand-in.
#
#   bash scripts/run.sh                 a generated race (22 cars, two classes)
#   bash scripts/run.sh --recording     the real recording in ../shared/testdata (one car)
#   bash scripts/run.sh --block         the real live-memory copy in ../shared/testdata
#   bash scripts/run.sh -- ARGS...      any other halcyra-sim arguments
#
# Without a display it starts Xvfb (with a window manager and a compositor) on :77.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
testdata="$root/../shared/testdata/irsdk"

sim_args=(--race --cars 22 --classes 2)
case "${1:-}" in
  --recording) sim_args=(--ibt "$testdata/spielberg_gt4_recording.ibt") ;;
  --block) sim_args=(--block "$testdata/monza_live_memory.bin") ;;
  --) shift; sim_args=("$@") ;;
  "") ;;
  *) echo "usage: bash scripts/run.sh [--recording | --block | -- halcyra-sim arguments]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what runs here: the program, its web-process extension and the stand-in (the tests,
# benchmarks and Windows tools are built by scripts/test.sh or by name).
cmake --build build -j "$(nproc)" --target halcyra halcyra-frames halcyra-sim

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:77
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
  sleep 1
  openbox >/dev/null 2>&1 & pids+=($!)
  xcompmgr >/dev/null 2>&1 & pids+=($!)
  echo "No display: started Xvfb on $DISPLAY (screenshot: import -window root shot.png)"
fi

build/tools/halcyra-sim "${sim_args[@]}" & pids+=($!)
sleep 1
build/src/main/halcyra & program=$!
pids+=($program)

# The port the program's livestream server listens on (HALCYRA_STREAM_PORT may move it), as
# the system shows it; none when the server could not start (the program says why).
listening_port() {
  ss -Hltnp 2>/dev/null | awk -v pid="pid=$program," 'index($0, pid) { n = split($4, a, ":"); print a[n]; exit }'
}
port=
for _ in $(seq 100); do
  port=$(listening_port)
  [ -n "$port" ] || ! kill -0 "$program" 2>/dev/null && break
  sleep 0.2
done
if [ -n "$port" ]; then
  echo "Livestream pages: http://127.0.0.1:$port/widgets/standings.html?stream (any widget id)"
else
  echo "No livestream server: see the program's message above."
fi
echo "Overlay manager: the Halcyra window; Ctrl+Shift+G switches edit mode. Ctrl+C ends."
wait "$program"
