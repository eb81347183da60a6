#!/usr/bin/env bash
# Memory, CPU and frames of the desktop program with every window open and the simulator
# stand-in feeding a generated race (22 cars by default) at 60 rows a second.
#
#   bash bench/desktop_memory.sh [--fixture] [--cars N] [--manager closed|open]
#                                [--widgets default|all] [--settle SECONDS] [--window SECONDS]
#                                [--damage]
#
# --manager closed (the default, the racing case) closes the overlay manager to the tray
# once the windows are open; open leaves it on its first page, a widget page with its live
# preview. --widgets all stores a settings record with every widget enabled before the
# program starts; default leaves the defaults.
# --damage (perf as root) also reports what each window's page repainted over the window:
# every rectangle WebKit marks as updated on a view's backing store in the program (the
# host's exported cairo_surface_mark_dirty_rectangle, probed with perf), as updates a
# second, rectangles and pixels per update, by window; a page that repaints more than the
# figures that change shows many more pixels per update than those figures cover. Rows are
# by backing store: a store is named after the window whose size its rectangles reach; a
# row named by a size only is a store made again after a resize, or one whose address a
# later store of another window took (its rectangles then span both).
#
# Runs on a display of its own (Xvfb with openbox and xcompmgr), under a session bus, with a
# temporary HOME and injected shared-memory name, port and single-instance key. After the
# settle time it reports, over the program's process and every process it spawned (the
# WebKit web and network processes):
#   memory: the sum of Pss from /proc/PID/smaps_rollup (shared pages split between the
#           processes that map them, so the sum is what the program costs the machine);
#   CPU:    utime + stime over the measuring window, as a percentage of one core;
#   each web process's main thread on its own (the program's views share one; the counts
#           hold for more): every script, style, layout and painting of its pages runs on
#           it, so at about 100 % it is saturated, its pages handle fewer frames than the
#           program sends, and the CPU total is less than the work asks for;
#   frames: how many frames a second each page handled, counted in its web process by the
#           host's extension (HALCYRA_FRAME_COUNTS); and, with perf as root, the replies
#           the host got, counted with perf uprobes on its WebKit calls.
# It also says which pages the program has (the livestream server resolves the same assets
# as the windows' app scheme): a page it lacks shows a 404 text in its window.
#
# --fixture measures the desktop tests' program instead (fifteen small pages that listen to
# every event), built as build/tests/halcyra-fixture.
# Goals, over the whole program (shell + every WebKit process), steady over the window: at
# most 350 MB PSS in every case; with the default widgets and the manager closed, at least
# 58 frames a second reach every enabled page, at 22 and at 64 cars, and the program takes
# at most 100 % of one core at 22 cars; with every widget and the manager open, at least 50
# frames a second. CPU and frames move with the machine's load: run it a few times and read
# the load average printed with the figures.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${HC_BUILD_DIR:-$ROOT/build}
PROGRAM=$BUILD/src/main/halcyra
SIM=$BUILD/tools/halcyra-sim
SETTLE=20
WINDOW=30
CARS=22
MANAGER=closed
WIDGETS=default
GOAL_MB=350
DAMAGE=false

while [ $# -gt 0 ]; do
  case "$1" in
    --fixture) PROGRAM=$BUILD/tests/halcyra-fixture ;;
    --cars) CARS=$2; shift ;;
    --settle) SETTLE=$2; shift ;;
    --window) WINDOW=$2; shift ;;
    --manager) MANAGER=$2; shift ;;
    --widgets) WIDGETS=$2; shift ;;
    --damage) DAMAGE=true ;;
    *) echo "usage: bash bench/desktop_memory.sh [--fixture] [--cars N] [--manager closed|open] [--widgets default|all] [--settle SECONDS] [--window SECONDS] [--damage]" >&2; exit 2 ;;
  esac
  shift
done

case "$MANAGER:$WIDGETS" in
  closed:default | closed:all | open:default | open:all) ;;
  *) echo "--manager is closed or open, --widgets default or all" >&2; exit 2 ;;
esac

for tool in Xvfb openbox xcompmgr xdotool dbus-run-session curl python3 node; do
  command -v "$tool" >/dev/null || { echo "missing $tool (bash scripts/install-deps.sh)" >&2; exit 1; }
done
for binary in "$PROGRAM" "$SIM"; do
  [ -x "$binary" ] || { echo "missing $binary (build first)" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/hc-bench-desktop.XXXXXX)
PIDS=()
FAILURES=0
source "$(dirname "$0")/../tests/e2e/support/desktop.sh"
cleanup() {
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  wait 2>/dev/null
  "$SIM" --unlink --shm-name "$HALCYRA_SHM_NAME" >/dev/null 2>&1
  rm -rf "$WORK"
}

# Injected names and a temporary HOME; the pages' console stays in the web process.
isolate_names bench-desktop
unset HALCYRA_CONSOLE_TO_STDOUT
export HALCYRA_FRAME_COUNTS=1
trap cleanup EXIT

# Every widget enabled: a settings record in the windows' shared web storage, as the overlay
# manager saves it (an SQLite file per origin, values as UTF-16 text).
WIDGET_IDS=(standings relative telemetry radar fuel wind inputs inputgraph tyres flags pitstop session rivals h2h)
if [ "$WIDGETS" = all ]; then
  python3 - "$XDG_DATA_HOME/com.orbetta.halcyra/localstorage" "${WIDGET_IDS[@]}" <<'PY'
import json, os, sqlite3, sys
os.makedirs(sys.argv[1], exist_ok=True)
db = sqlite3.connect(os.path.join(sys.argv[1], 'halcyra_localhost_0.localstorage'))
db.execute('CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL)')
record = {widget: {'enabled': True} for widget in sys.argv[2:]}
db.execute('INSERT INTO ItemTable VALUES (?, ?)', ('halcyra.settings.v1', json.dumps(record).encode('utf-16-le')))
db.commit()
PY
fi

# A display of our own.
start_display --compositor

if [ "$MANAGER:$WIDGETS" = closed:default ]; then GOAL_FRAMES=58; else GOAL_FRAMES=50; fi

# The stand-in: a generated race in two classes, 60 rows a second.
mkfifo "$WORK/sim-in"
"$SIM" --race --cars "$CARS" --classes 2 --shm-name "$HALCYRA_SHM_NAME" <"$WORK/sim-in" >"$WORK/sim.log" 2>&1 &
PIDS+=($!)
exec 3>"$WORK/sim-in"  # keeps the stand-in's standard input open
for _ in $(seq 50); do grep -q '^ready ' "$WORK/sim.log" && break; sleep 0.1; done
grep -q '^ready ' "$WORK/sim.log" || { echo "the stand-in did not start:"; cat "$WORK/sim.log"; exit 1; }

# The program, under a session bus; the wrapper's own PID becomes the program's.
cd "$WORK"
dbus-run-session -- bash -c 'echo $$ >"$0"; exec "$1"' "$WORK/program.pid" "$PROGRAM" \
  >"$WORK/out.log" 2>"$WORK/err.log" &
PIDS+=($!)
for _ in $(seq 50); do [ -s "$WORK/program.pid" ] && break; sleep 0.1; done
MAIN_PID=$(cat "$WORK/program.pid")

windows_open() { [ "$(xdotool search --name '^Halcyra( [a-z0-9]+)?$' 2>/dev/null | wc -l)" -ge 15 ]; }
for _ in $(seq 150); do windows_open && break; sleep 0.2; done
windows_open || { echo "fewer than 15 windows appeared"; tail -20 "$WORK/err.log"; exit 1; }
echo "program: $PROGRAM (pid $MAIN_PID), 15 windows open; manager $MANAGER, $WIDGETS widgets; settling ${SETTLE} s"
if [ "$MANAGER" = closed ]; then
  # As the user does: the manager's close button (here openbox's close binding), which only
  # hides it; the tray brings it back.
  manager=$(xdotool search --name '^Halcyra$' | head -1)
  xdotool windowactivate --sync "$manager" key --clearmodifiers alt+F4
  manager_hidden() { [ -z "$(xdotool search --onlyvisible --name '^Halcyra$' 2>/dev/null)" ]; }
  wait_for 10 manager_hidden || { echo "the overlay manager did not close to the tray"; exit 1; }
fi
sleep "$SETTLE"
kill -0 "$MAIN_PID" 2>/dev/null || { echo "the program ended:"; tail -20 "$WORK/err.log"; exit 1; }

# Which pages exist, and that live frames flow (through the livestream server, fed by the
# same telemetry loop as the windows).
base=http://127.0.0.1:$HALCYRA_STREAM_PORT
loaded=() missing=()
for page in settings/index.html widgets/{standings,relative,telemetry,radar,fuel,wind,inputs,inputgraph,tyres,flags,pitstop,session,rivals,h2h}.html; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$base/$page")
  if [ "$code" = 200 ]; then loaded+=("$page"); else missing+=("$page"); fi
done
echo "pages served: ${#loaded[@]} of 15: ${loaded[*]:-none}"
echo "pages missing (404 in their window): ${missing[*]:-none}"
frames=$(curl -sN --max-time 2 "$base/telemetry" | grep -c '"connected":true')
echo "live frames seen on the stream in 2 s: $frames"

# The program's processes: it and all its descendants.
descendants() {
  local all=("$1") i=0 pid child
  while [ $i -lt ${#all[@]} ]; do
    pid=${all[i]}
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do all+=("$child"); done
    i=$((i + 1))
  done
  echo "${all[@]}"
}
cpu_ticks() {  # utime + stime of one process (fields 14 and 15, after the command name)
  thread_ticks "$1" "$1"
}
thread_ticks() {  # thread_ticks PID TID: the same of one thread
  local stat
  stat=$(cat /proc/"$1"/task/"$2"/stat 2>/dev/null) || { echo 0; return; }
  stat=${stat##*) }
  set -- $stat
  echo $((${12} + ${13}))
}

total_pss_mb() {
  local pid kb=0 pss
  for pid in $(descendants "$MAIN_PID"); do
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null)
    kb=$((kb + ${pss:-0}))
  done
  printf '%.1f' "$(echo "$kb / 1024" | bc -l)"
}

# Frames the pages finished, counted where the host learns of it: one reply to the message
# that carries a frame to each web process's extension, or, without the extension, one
# finished call per listening view (fourteen widget pages and the manager).
FRAME_PROBES=(webkit_web_view_send_message_to_page_finish webkit_web_view_call_async_javascript_function_finish)
LISTENING_VIEWS=15
frames_counting=false
WEBKIT_LIB=$(ldconfig -p | awk '/libwebkit2gtk-4\.1\.so\.0 / {print $NF; exit}')
if command -v perf >/dev/null && [ "$(id -u)" = 0 ] && [ -n "$WEBKIT_LIB" ]; then
  frames_counting=true
  for probe in "${FRAME_PROBES[@]}"; do
    perf probe -q -x "$WEBKIT_LIB" "$probe" >/dev/null 2>&1 ||
      perf probe -l 2>/dev/null | grep -q "$probe" || frames_counting=false
  done
fi
remove_frame_probes() {
  for probe in "${FRAME_PROBES[@]}"; do perf probe -q -d "probe_libwebkit2gtk:$probe" >/dev/null 2>&1; done
}
[ "$frames_counting" = true ] && trap 'remove_frame_probes; cleanup' EXIT

# The repainted rectangles (--damage): one probe on the program, in a group of this run's own.
DAMAGE_EVENT=hc_damage_$$:dirty
if [ "$DAMAGE" = true ]; then
  if [ "$frames_counting" = true ] && perf probe -q -x "$PROGRAM" \
      "$DAMAGE_EVENT=cairo_surface_mark_dirty_rectangle store=%di:u64 x=%si:s32 y=%dx:s32 w=%cx:s32 h=%r8:s32" >/dev/null 2>&1; then
    trap 'perf probe -q -d "$DAMAGE_EVENT" >/dev/null 2>&1; remove_frame_probes; cleanup' EXIT
  else
    echo "--damage: no probe on $PROGRAM (needs perf and root)"
    DAMAGE=false
  fi
fi

# The web processes (the program's views share one) and their main threads.
WEB_PIDS=()
for pid in $(descendants "$MAIN_PID"); do
  [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = WebKitWebProces ] && WEB_PIDS+=("$pid")
done

# The measuring window, with the total memory every 5 s (a steady figure, not a climb, is
# what the goal asks for).
HZ=$(getconf CLK_TCK)
declare -A START
for pid in $(descendants "$MAIN_PID"); do START[$pid]=$(cpu_ticks "$pid"); done
declare -A WEB_MAIN_START
for pid in "${WEB_PIDS[@]}"; do WEB_MAIN_START[$pid]=$(thread_ticks "$pid" "$pid"); done
if [ "$frames_counting" = true ]; then
  events=()
  for probe in "${FRAME_PROBES[@]}"; do events+=(-e "probe_libwebkit2gtk:$probe"); done
  perf stat -x, "${events[@]}" -o "$WORK/frames.csv" -p "$MAIN_PID" -- sleep "$WINDOW" >/dev/null 2>&1 &
  PERF_PID=$!
fi
if [ "$DAMAGE" = true ]; then
  perf record -q -e "$DAMAGE_EVENT" -o "$WORK/damage.data" -p "$MAIN_PID" -- sleep "$WINDOW" >/dev/null 2>&1 &
  DAMAGE_PID=$!
fi
t0=$(date +%s.%N)
counts_from=$(wc -l <"$WORK/err.log")
trace="total PSS (MB) every 5 s: $(total_pss_mb)"
for ((elapsed = 5; elapsed <= WINDOW; elapsed += 5)); do
  sleep 5
  trace+=" $(total_pss_mb)"
done
[ $((WINDOW % 5)) -eq 0 ] || sleep $((WINDOW % 5))
t1=$(date +%s.%N)
echo "$trace"

total_kb=0
total_ticks=0
printf '%-8s %-22s %10s %8s\n' PID PROCESS "PSS (MB)" "CPU %"
for pid in $(descendants "$MAIN_PID"); do
  pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null)
  [ -n "$pss" ] || continue
  ticks=$(( $(cpu_ticks "$pid") - ${START[$pid]:-0} ))
  total_kb=$((total_kb + pss))
  total_ticks=$((total_ticks + ticks))
  printf '%-8s %-22s %10.1f %8.1f\n' "$pid" "$(cat /proc/"$pid"/comm)" "$(echo "$pss / 1024" | bc -l)" \
    "$(echo "$ticks * 100 / $HZ / ($t1 - $t0)" | bc -l)"
done
total_mb=$(echo "$total_kb / 1024" | bc -l)
total_cpu=$(echo "$total_ticks * 100 / $HZ / ($t1 - $t0)" | bc -l)
printf '%-31s %10.1f %8.1f\n' "total" "$total_mb" "$total_cpu"
for pid in "${WEB_PIDS[@]}"; do
  web_main=$(echo "($(thread_ticks "$pid" "$pid") - ${WEB_MAIN_START[$pid]}) * 100 / $HZ / ($t1 - $t0)" | bc -l)
  if [ "$(echo "$web_main >= 95" | bc)" = 1 ]; then
    verdict="saturated: its pages handle fewer frames than are sent, and the total is less than the work asks for"
  else
    verdict="not saturated"
  fi
  printf 'web process %s main thread: %.1f %% of one core (%s)\n' "$pid" "$web_main" "$verdict"
done
if [ "$frames_counting" = true ]; then
  wait "$PERF_PID" 2>/dev/null
  messages=$(awk -F, '/send_message_to_page_finish/ {print $1}' "$WORK/frames.csv")
  calls=$(awk -F, '/call_async_javascript_function_finish/ {print $1}' "$WORK/frames.csv")
  web_processes=$(( ${#WEB_PIDS[@]} > 0 ? ${#WEB_PIDS[@]} : 1 ))
  printf 'frames the pages handled: %.1f a second (of 60 sent; %s extension replies from %s web processes, %s calls to single views)\n' \
    "$(echo "(${messages:-0} / $web_processes + ${calls:-0} / $LISTENING_VIEWS) / $WINDOW" | bc -l)" "${messages:-0}" \
    "$web_processes" "${calls:-0}"
else
  echo "frames the pages handled: not counted (needs perf and root)"
fi
# The frames each page handled over the window, from the first and the last count written
# for it in the window (each web process's extension writes the counts of its own pages).
frame_rates=$(tail -n +"$((counts_from + 1))" "$WORK/err.log" | python3 -c '
import sys
first, last = {}, {}  # page: (microseconds, count)
for line in sys.stdin:
    if not line.startswith("halcyra-frames "):
        continue
    words = line.split()
    for item in words[2:]:
        page, count = item.rsplit("=", 1)
        first.setdefault(page, (int(words[1]), int(count)))
        last[page] = (int(words[1]), int(count))
for page in sorted(last):
    if last[page][0] == first[page][0]:
        continue
    name = page.rsplit("/", 1)[-1].split(".")[0]
    print("%s %.1f" % (name, (last[page][1] - first[page][1]) * 1e6 / (last[page][0] - first[page][0])))
')
if [ -n "$frame_rates" ]; then
  echo "frames each page handled a second (counted in the web process):"
  echo "$frame_rates" | awk '{printf "  %-12s %5.1f\n", $1, $2}'
  slowest=$(echo "$frame_rates" | sort -k2 -n | head -1)
else
  echo "frames each page handled: no counts from the web process"
fi
if [ "$DAMAGE" = true ]; then
  wait "$DAMAGE_PID" 2>/dev/null
  # Each window's size, to name the store whose rectangles reach exactly its edges.
  for window in $(xdotool search --onlyvisible --name '^Halcyra' 2>/dev/null); do
    echo "$(xdotool getwindowname "$window" | sed 's/^Halcyra *//; s/^$/manager/')" \
      "$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
  done >"$WORK/windows.txt"
  echo "repainted, by window (rectangles marked on its backing store; an update is the rectangles of one moment):"
  perf script -i "$WORK/damage.data" -F time,trace 2>/dev/null | python3 -c '
import collections, re, sys
window_seconds = float(sys.argv[1])
names = {}
for line in open(sys.argv[2]):
    name, size = line.split()
    names[tuple(int(v) for v in size.split("x"))] = name
stores = collections.defaultdict(list)
for line in sys.stdin:
    m = re.match(r"\s*([\d.]+):\s*(.*)", line)
    if not m:
        continue
    f = dict(re.findall(r"(\w+)=(-?\w+)", m.group(2)))
    stores[f["store"]].append((float(m.group(1)), int(f["x"]), int(f["y"]), int(f["w"]), int(f["h"])))
rows = []
for rects in stores.values():
    updates, last = 0, None
    for r in rects:
        if last is None or r[0] - last > 0.002:
            updates += 1
        last = r[0]
    extent = (max(r[1] + r[3] for r in rects), max(r[2] + r[4] for r in rects))
    area = sum(r[3] * r[4] for r in rects)
    rows.append((names.get(extent, "? %dx%d" % extent), updates / window_seconds, len(rects) / updates, area / updates))
for name, rate, per, px in sorted(rows, key=lambda r: -r[1] * r[3]):
    print("  %-16s %6.1f updates/s %6.1f rects/update %9.0f px/update" % (name, rate, per, px))
' "$WINDOW" "$WORK/windows.txt"
fi
printf 'CPU measured over %.1f s after %s s of settling, %s cars; %% of one core; load average %s\n' \
  "$(echo "$t1 - $t0" | bc -l)" "$SETTLE" "$CARS" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "case: manager $MANAGER, $WIDGETS widgets, $CARS cars"
goal() {  # goal WHAT VALUE LIMIT UNIT
  if [ "$(echo "$2 <= $3" | bc)" = 1 ]; then verdict=met; sign='<='; else verdict=missed; sign='>'; fi
  printf 'goal %s: %s %.1f %s %s %s\n' "$verdict" "$1" "$2" "$4" "$sign" "$3 $4"
}
goal_at_least() {  # goal_at_least WHAT VALUE LIMIT UNIT
  if [ "$(echo "$2 >= $3" | bc)" = 1 ]; then verdict=met; sign='>='; else verdict=missed; sign='<'; fi
  printf 'goal %s: %s %.1f %s %s %s\n' "$verdict" "$1" "$2" "$4" "$sign" "$3 $4"
}
goal "total memory" "$total_mb" "$GOAL_MB" MB
if [ "$MANAGER:$WIDGETS" = closed:default ] && [ "$CARS" -le 22 ]; then
  goal "total CPU" "$total_cpu" 100 "% of one core"
fi
if [ -n "$frame_rates" ]; then
  goal_at_least "frames of the slowest page (${slowest%% *})" "${slowest##* }" "$GOAL_FRAMES" "a second"
fi
