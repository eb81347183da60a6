#!/usr/bin/env bash
# Memory, CPU and frames of the desktop program with every window open and the simulator
# stand-in feeding a generated race (22 cars by default) at 60 rows a second.
#
#   bash bench/desktop_memory.sh [--fixture] [--cars N] [--manager closed|open]
#                                [--widgets default|all] [--settle SECONDS] [--window SECONDS]
#                                [--soak SECONDS] [--damage]
#
# --cars: 1 to 64 cars in the generated race (22 unless told).
# --soak SECONDS measures that long (an hour: --soak 3600) and judges the memory's trend as a
# racer's long session shows it: the mean of the last ten minutes against that of minutes 5
# to 15 of the window; it writes a line a minute while it runs (so a soak cut short still
# shows its trend).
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
#           processes that map them, so the sum is what the program costs the machine),
#           sampled every 5 s and judged on every sample (the largest, and how many exceed
#           the goal) and on its trend (a least-squares slope over the window);
#   CPU:    utime + stime of every thread of every process (/proc/PID/stat, which counts a
#           process's threads, the ended ones too) over the measuring window, as a
#           percentage of one core;
#   each web process's main thread on its own (the program's views share one; the counts
#           hold for more): every script, style, layout and painting of its pages runs on
#           it, so at about 100 % it is saturated, its pages handle fewer frames than the
#           program sends, and the CPU total is less than the work asks for;
#   frames: how many frames a second reach each window: the paints of its view from the
#           view's picture, counted in the program (HALCYRA_FRAME_COUNTS; the lines
#           shown_frames_gtk.cpp writes), with the gaps over 25 ms between two of them and
#           the longest; the gaps a collection caused: the web process's forced whole-heap
#           collections (their start, length and CPU time, which it writes when counting
#           frames; on a busy machine a length is mostly waiting for a core) and
#           by window the gaps over 25 ms that overlap them and would have been 25 ms or
#           less without them; for reference, the frames each page handled (dispatched to it),
#           counted in its web process by the host's extension, and, with perf as root,
#           the replies the host got, counted with perf uprobes on its WebKit calls (in a
#           probe group of this run's own, removed at the end).
# Everything it started ends with it, the session bus and what the bus started (the
# accessibility bus and its registry) included.
# It also says which pages the program has (the livestream server resolves the same assets
# as the windows' app scheme): a page it lacks shows a 404 text in its window.
#
# --fixture measures the desktop tests' program instead (fifteen small pages that listen to
# every event), built as build/tests/halcyra-fixture.
# Goals, over the whole program (shell + every WebKit process): no PSS sample over 350 MB
# in any case, and over a soak the last ten minutes' mean within 5 % of minutes 5 to 15;
# no gap over 25 ms in a judged window caused by a collection;
# at least 58 frames a second reach every window whose picture changes every frame
# (EVERY_FRAME_WINDOWS, those of them the case enables) in every case; with the default
# widgets and the manager closed the program takes at most 75 % of one core at 22 cars and
# 100 % at 64. CPU and frames move with the machine's load: run it a few times and read the
# load average printed with the figures.
set -uo pipefail
# The whole script is one block, read before any of it runs: a run (an hour's soak) outlives
# edits to this file, which bash would otherwise read on from where it stands.
{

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
GOAL_TREND_PERCENT=5   # soak: the last ten minutes' mean against minutes 5 to 15
GOAL_FRAMES=58
LONG_GAP_MS=25         # the gap the program counts (shown_frames_gtk.cpp)
SAMPLE_EVERY=5         # seconds between memory samples
SOAK=false
DAMAGE=false

while [ $# -gt 0 ]; do
  case "$1" in
    --fixture) PROGRAM=$BUILD/tests/halcyra-fixture ;;
    --cars) CARS=$2; shift ;;
    --settle) SETTLE=$2; shift ;;
    --window) WINDOW=$2; shift ;;
    --soak) WINDOW=$2; SOAK=true; shift ;;
    --manager) MANAGER=$2; shift ;;
    --widgets) WIDGETS=$2; shift ;;
    --damage) DAMAGE=true ;;
    *) echo "usage: bash bench/desktop_memory.sh [--fixture] [--cars N] [--manager closed|open] [--widgets default|all] [--settle SECONDS] [--window SECONDS] [--soak SECONDS] [--damage]" >&2; exit 2 ;;
  esac
  shift
done

[[ "$CARS" =~ ^[0-9]+$ ]] && [ "$CARS" -ge 1 ] && [ "$CARS" -le 64 ] || { echo "--cars is 1 to 64" >&2; exit 2; }
[[ "$WINDOW" =~ ^[0-9]+$ ]] && [ "$WINDOW" -ge "$SAMPLE_EVERY" ] || { echo "--window and --soak take whole seconds, $SAMPLE_EVERY at least" >&2; exit 2; }
if [ "$SOAK" = true ] && [ "$WINDOW" -lt 900 ]; then echo "--soak needs 900 s at least (minutes 5 to 15)" >&2; exit 2; fi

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
stat_field() {  # stat_field PID N: field N of /proc/PID/stat (3 and on, after the command name)
  local stat
  stat=$(cat /proc/"$1"/stat 2>/dev/null) || return
  local field=$(($2 - 2))
  stat=${stat##*) }
  set -- $stat
  echo "${!field}"
}

# What runs under the session bus (the bus, the accessibility bus and registry it starts on
# the program's first use, the program), noted by PID and start time while it runs, so that
# all of it can be ended even once its parents have gone, and no PID another process took
# since is.
BUS_PID=
declare -A BUS_TREE
note_bus_tree() {
  [ -n "$BUS_PID" ] || return 0
  local pid
  for pid in $(descendants "$BUS_PID"); do BUS_TREE[$pid]=$(stat_field "$pid" 22); done
}
end_bus_tree() {  # end_bus_tree SIGNAL
  local pid
  for pid in "${!BUS_TREE[@]}"; do
    [ "$(stat_field "$pid" 22)" = "${BUS_TREE[$pid]}" ] && kill "-$1" "$pid" 2>/dev/null
  done
}
bus_tree_left() {  # those still running (an ended one its parent has not reaped is no more)
  local pid
  for pid in "${!BUS_TREE[@]}"; do
    [ "$(stat_field "$pid" 22)" = "${BUS_TREE[$pid]}" ] && [ "$(stat_field "$pid" 3)" != Z ] && echo "$pid"
  done
}

# Perf probes in a group of this run's own, under names of their own (perf wants an event's
# name unique across groups), removed at the end: a run neither takes nor removes another
# run's probes.
PROBE_GROUP=hc_bench_$$
probe_event() { echo "$PROBE_GROUP:$1_$$"; }
probes_added=false
cleanup() {
  note_bus_tree
  [ -n "${MAIN_PID:-}" ] && kill "$MAIN_PID" 2>/dev/null
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  end_bus_tree TERM
  for _ in $(seq 20); do [ -z "$(bus_tree_left)" ] && break; sleep 0.1; done
  end_bus_tree KILL
  wait 2>/dev/null
  left=$(bus_tree_left)
  [ -z "$left" ] || echo "still running after the benchmark: $left" >&2
  [ "$probes_added" = true ] && perf probe -q -d "$PROBE_GROUP:*" >/dev/null 2>&1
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
DEFAULT_WIDGETS=(standings relative telemetry radar fuel wind flags)  # enabled unless told
# The windows whose picture changes with every frame of the generated race (moving traces,
# the gauge turning with the car), and the one that does once there are other cars (the
# standings' gaps in thousandths). The relative's tenths, the pedal bars and the fuel figures
# change on some frames only.
EVERY_FRAME_WINDOWS=(telemetry wind inputgraph)
FIELD_WINDOWS=(standings)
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

# The stand-in: a generated race in two classes, 60 rows a second.
mkfifo "$WORK/sim-in"
"$SIM" --race --cars "$CARS" --classes $((CARS < 2 ? CARS : 2)) --shm-name "$HALCYRA_SHM_NAME" <"$WORK/sim-in" >"$WORK/sim.log" 2>&1 &
PIDS+=($!)
exec 3>"$WORK/sim-in"  # keeps the stand-in's standard input open
for _ in $(seq 50); do grep -q '^ready ' "$WORK/sim.log" && break; sleep 0.1; done
grep -q '^ready ' "$WORK/sim.log" || { echo "the stand-in did not start:"; cat "$WORK/sim.log"; exit 1; }

# The program, under a session bus; the wrapper's own PID becomes the program's.
cd "$WORK"
dbus-run-session -- bash -c 'echo $$ >"$0"; exec "$1"' "$WORK/program.pid" "$PROGRAM" \
  >"$WORK/out.log" 2>"$WORK/err.log" &
BUS_PID=$!
PIDS+=($BUS_PID)
for _ in $(seq 50); do [ -s "$WORK/program.pid" ] && break; sleep 0.1; done
MAIN_PID=$(cat "$WORK/program.pid")

windows_open() { [ "$(xdotool search --name '^Halcyra( [a-z0-9]+)?$' 2>/dev/null | wc -l)" -ge 15 ]; }
for _ in $(seq 150); do windows_open && break; sleep 0.2; done
windows_open || { echo "fewer than 15 windows appeared"; tail -20 "$WORK/err.log"; exit 1; }
echo "program: $PROGRAM (pid $MAIN_PID), 15 windows open; manager $MANAGER, $WIDGETS widgets; settling ${SETTLE} s"
if [ "$MANAGER" = closed ]; then
  # As the user does: the manager's close button (here openbox's close binding), which only
  # hides it; the tray brings it back.
  # On a busy machine the manager was seen to stay open after the key (2 runs of 8 at a
  # load of 15 to 30): it is pressed again, three times at most.
  manager=$(xdotool search --name '^Halcyra$' | head -1)
  manager_hidden() { [ -z "$(xdotool search --onlyvisible --name '^Halcyra$' 2>/dev/null)" ]; }
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$manager" key --clearmodifiers alt+F4
    wait_for 10 manager_hidden && break
  done
  manager_hidden || { echo "the overlay manager did not close to the tray"; exit 1; }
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

cpu_ticks() {  # utime + stime of every thread of one process, the ended ones too
  ticks_of /proc/"$1"/stat
}
thread_ticks() {  # thread_ticks PID TID: the same of one thread
  ticks_of /proc/"$1"/task/"$2"/stat
}
ticks_of() {  # fields 14 and 15 of a stat file
  local stat
  stat=$(cat "$1" 2>/dev/null) || { echo 0; return; }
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
# Event names in this run's probe group, with the WebKit call each counts.
declare -A FRAME_PROBES=([replies]=webkit_web_view_send_message_to_page_finish
  [calls]=webkit_web_view_call_async_javascript_function_finish)
LISTENING_VIEWS=15
frames_counting=false
WEBKIT_LIB=$(ldconfig -p | awk '/libwebkit2gtk-4\.1\.so\.0 / {print $NF; exit}')
if command -v perf >/dev/null && [ "$(id -u)" = 0 ] && [ -n "$WEBKIT_LIB" ]; then
  frames_counting=true
  probes_added=true
  for probe in "${!FRAME_PROBES[@]}"; do
    perf probe -q -x "$WEBKIT_LIB" "$(probe_event "$probe")=${FRAME_PROBES[$probe]}" >/dev/null 2>&1 || frames_counting=false
  done
fi

# The repainted rectangles (--damage): one probe on the program, in the same group.
DAMAGE_EVENT=$(probe_event dirty)
if [ "$DAMAGE" = true ]; then
  if [ "$frames_counting" = true ] && perf probe -q -x "$PROGRAM" \
      "$DAMAGE_EVENT=cairo_surface_mark_dirty_rectangle store=%di:u64 x=%si:s32 y=%dx:s32 w=%cx:s32 h=%r8:s32" >/dev/null 2>&1; then
    :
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

# The measuring window, with the total memory every SAMPLE_EVERY seconds, written to
# pss.txt as "<seconds into the window> <MB>" (every sample is judged, and the trend); a soak
# also says each minute how it goes.
HZ=$(getconf CLK_TCK)
program_ticks() {  # every thread of every process of the program, now
  local pid sum=0
  for pid in $(descendants "$MAIN_PID"); do sum=$((sum + $(cpu_ticks "$pid"))); done
  echo "$sum"
}
declare -A START
for pid in $(descendants "$MAIN_PID"); do START[$pid]=$(cpu_ticks "$pid"); done
declare -A WEB_MAIN_START
for pid in "${WEB_PIDS[@]}"; do WEB_MAIN_START[$pid]=$(thread_ticks "$pid" "$pid"); done
if [ "$frames_counting" = true ]; then
  events=()
  for probe in "${!FRAME_PROBES[@]}"; do events+=(-e "$(probe_event "$probe")"); done
  perf stat -x, "${events[@]}" -o "$WORK/frames.csv" -p "$MAIN_PID" -- sleep "$WINDOW" >/dev/null 2>&1 &
  PERF_PID=$!
fi
if [ "$DAMAGE" = true ]; then
  perf record -q -e "$DAMAGE_EVENT" -o "$WORK/damage.data" -p "$MAIN_PID" -- sleep "$WINDOW" >/dev/null 2>&1 &
  DAMAGE_PID=$!
fi
t0=$(date +%s.%N)
counts_from=$(wc -l <"$WORK/err.log")
: >"$WORK/pss.txt"
minute_ticks=$(program_ticks)
for ((elapsed = 0; elapsed <= WINDOW; elapsed += SAMPLE_EVERY)); do
  # Sampled on the window's own clock, whatever the time a sample takes.
  wait_s=$(echo "$t0 + $elapsed - $(date +%s.%N)" | bc -l)
  [ "$(echo "$wait_s > 0" | bc)" = 1 ] && sleep "$wait_s"
  echo "$elapsed $(total_pss_mb)" >>"$WORK/pss.txt"
  note_bus_tree
  if [ "$SOAK" = true ] && [ "$elapsed" -gt 0 ] && [ $((elapsed % 60)) -eq 0 ]; then
    ticks=$(program_ticks)
    awk -v from=$((elapsed - 60)) -v m=$((elapsed / 60)) -v cpu="$(echo "($ticks - $minute_ticks) * 100 / $HZ / 60" | bc -l)" \
      -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '$1 > from {n++; sum += $2; if ($2 > max) max = $2}
      END {printf "soak minute %d: PSS mean %.1f MB, largest %.1f MB; CPU %.1f %% of one core; load average %s\n", m, sum / n, max, cpu, load}' \
      "$WORK/pss.txt"
    minute_ticks=$ticks
  fi
done
t1=$(date +%s.%N)
echo "total PSS (MB) every $SAMPLE_EVERY s: $(awk '{printf "%s%s", (NR > 1 ? " " : ""), $2}' "$WORK/pss.txt")" |
  if [ "$SOAK" = true ]; then cut -c1-400; echo "  ... (every sample in the figures below)"; else cat; fi
# Every sample judged, and the trend: the least-squares slope, and for a soak the last ten
# minutes' mean against that of minutes 5 to 15.
read -r pss_max pss_over pss_slope pss_early pss_late < <(python3 - "$WORK/pss.txt" "$GOAL_MB" <<'PY'
import sys
samples = [tuple(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
goal = float(sys.argv[2])
ts, mb = [t for t, _ in samples], [m for _, m in samples]
n = len(samples)
mt, mm = sum(ts) / n, sum(mb) / n
var = sum((t - mt) ** 2 for t in ts)
slope = sum((t - mt) * (m - mm) for t, m in samples) / var * 60 if var else 0.0  # MB a minute
def mean(lo, hi):
    chosen = [m for t, m in samples if lo <= t < hi]
    return sum(chosen) / len(chosen) if chosen else float('nan')
end = ts[-1]
print(max(mb), sum(m > goal for m in mb), slope, mean(300, 900), mean(end - 600, end + 1))
PY
)
printf 'PSS over the window: %s samples, largest %.1f MB, %s over %s MB; trend %+.2f MB a minute\n' \
  "$(wc -l <"$WORK/pss.txt")" "$pss_max" "$pss_over" "$GOAL_MB" "$pss_slope"
if [ "$SOAK" = true ]; then
  pss_trend=$(echo "($pss_late - $pss_early) * 100 / $pss_early" | bc -l)
  printf 'soak: minutes 5-15 mean %.1f MB, last ten minutes mean %.1f MB (%+.1f %%)\n' "$pss_early" "$pss_late" "$pss_trend"
fi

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
  messages=$(awk -F, -v event="$(probe_event replies)" '$3 == event {print $1}' "$WORK/frames.csv")
  calls=$(awk -F, -v event="$(probe_event calls)" '$3 == event {print $1}' "$WORK/frames.csv")
  web_processes=$(( ${#WEB_PIDS[@]} > 0 ? ${#WEB_PIDS[@]} : 1 ))
  printf 'frames the pages handled: %.1f a second (of 60 sent; %s extension replies from %s web processes, %s calls to single views)\n' \
    "$(echo "(${messages:-0} / $web_processes + ${calls:-0} / $LISTENING_VIEWS) / $WINDOW" | bc -l)" "${messages:-0}" \
    "$web_processes" "${calls:-0}"
else
  echo "frames the pages handled: not counted (needs perf and root)"
fi
# Rates over the window from the count lines of one kind in the error log, from the first and
# the last line in the window: "<name> <a second>" for each page (its address's file name)
# or window; lines whose items read "<count>/<gaps>/<longest gap>" add the gaps in the
# window and the longest gap in milliseconds.
rates_of() {  # rates_of LINE_PREFIX
  tail -n +"$((counts_from + 1))" "$WORK/err.log" | python3 -c '
import sys
prefix = sys.argv[1] + " "
first, last, longest = {}, {}, {}  # key: (microseconds, count, gaps); longest gap in us
for line in sys.stdin:
    if not line.startswith(prefix):
        continue
    words = line.split()
    for item in words[2:]:
        key, values = item.rsplit("=", 1)
        values = [int(v) for v in values.split("/")]
        count, gaps = values[0], values[1] if len(values) > 1 else None
        if key in first and len(values) > 2:
            longest[key] = max(longest.get(key, 0), values[2])
        first.setdefault(key, (int(words[1]), count, gaps))
        last[key] = (int(words[1]), count, gaps)
for key in sorted(last):
    (t0, c0, g0), (t1, c1, g1) = first[key], last[key]
    if t1 == t0:
        continue
    name = key.rsplit("/", 1)[-1].split(".")[0]
    row = "%s %.1f" % (name, (c1 - c0) * 1e6 / (t1 - t0))
    if g1 is not None:
        row += " %d %.1f" % (g1 - g0, longest.get(key, 0) / 1000)
    print(row)
' "$1"
}
# The frames each page handled (each web process's extension writes the counts of its own
# pages), and the frames that reached each window (the program's paints of its views).
frame_rates=$(rates_of halcyra-frames)
shown_rates=$(rates_of halcyra-shown)
if [ -n "$frame_rates" ]; then
  echo "frames each page handled a second (dispatched to it, counted in the web process):"
  echo "$frame_rates" | awk '{printf "  %-12s %5.1f\n", $1, $2}'
else
  echo "frames each page handled: no counts from the web process"
fi
if [ -n "$shown_rates" ]; then
  echo "frames that reached each window a second (paints of its view), gaps over $LONG_GAP_MS ms, longest gap:"
  echo "$shown_rates" | awk '{printf "  %-12s %5.1f  %5d gaps  %7.1f ms\n", $1, $2, $3, $4}'
else
  echo "frames that reached each window: no counts from the program"
fi
# The gaps a collection caused: each forced whole-heap collection of the web process
# (halcyra-collection lines: its start, length and CPU time) against each gap over LONG_GAP_MS
# (halcyra-gap lines: the window, the paint that ended it and its length), both on the
# monotonic clock. A gap is counted as caused by a collection when it overlaps one and,
# less the time it overlaps collections, would not have been over LONG_GAP_MS (a window
# whose picture stood still for seconds overlaps collections too, and is not counted). The
# windows' rows: gaps a collection caused, of all gaps, and the longest of those it caused.
collection_gaps=$(tail -n +"$((counts_from + 1))" "$WORK/err.log" | python3 -c '
import collections, statistics, sys
long_gap = float(sys.argv[1]) * 1000  # microseconds
collected, cpu, gaps = [], [], []
for line in sys.stdin:
    words = line.split()
    if len(words) == 4 and words[0] == "halcyra-collection":
        collected.append((int(words[1]), int(words[1]) + int(words[2])))
        cpu.append(int(words[3]) / 1000)
    elif len(words) == 4 and words[0] == "halcyra-gap":
        end, gap = int(words[2]), int(words[3])
        gaps.append((words[1], end - gap, end))
if collected:
    lengths = sorted((e - s) / 1000 for s, e in collected)
    print("collections %d %.1f %.1f %.1f %.1f %.1f" % (len(lengths), lengths[0], statistics.median(lengths), lengths[-1],
                                                      statistics.median(cpu), max(cpu)))
else:
    print("collections 0 0 0 0 0 0")
rows = collections.defaultdict(lambda: [0, 0, 0.0])
for label, start, end in gaps:
    row = rows[label]
    row[1] += 1
    overlap = sum(max(0, min(end, c_end) - max(start, c_start)) for c_start, c_end in collected)
    if overlap > 0 and end - start - overlap <= long_gap:
        row[0] += 1
        row[2] = max(row[2], (end - start) / 1000)
for label in sorted(rows):
    print("%s %d %d %.1f" % (label, *rows[label]))
' "$LONG_GAP_MS")
read -r _ collections_n collection_min collection_median collection_max cpu_median cpu_max <<<"$(echo "$collection_gaps" | head -1)"
if [ "$collections_n" -gt 0 ]; then
  printf 'forced whole-heap collections in the web process: %s, each %s ms at least, %s ms median, %s ms at most; CPU time %s ms median, %s ms at most (the rest of a length is waiting for a core)\n' \
    "$collections_n" "$collection_min" "$collection_median" "$collection_max" "$cpu_median" "$cpu_max"
else
  echo "forced whole-heap collections in the web process: none written in the window"
fi
collection_gap_rows=$(echo "$collection_gaps" | tail -n +2)
if [ -n "$collection_gap_rows" ]; then
  echo "gaps over $LONG_GAP_MS ms a collection caused, by window (of all its gaps over $LONG_GAP_MS ms; the longest it caused):"
  echo "$collection_gap_rows" | awk '{printf "  %-12s %5d of %5d  %7.1f ms\n", $1, $2, $3, $4}'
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
goal "largest PSS sample" "$pss_max" "$GOAL_MB" MB
if [ "$SOAK" = true ]; then
  goal "PSS of the last ten minutes against minutes 5-15" "$(echo "if ($pss_trend < 0) -$pss_trend else $pss_trend" | bc -l)" \
    "$GOAL_TREND_PERCENT" "%"
fi
if [ "$MANAGER:$WIDGETS" = closed:default ]; then
  if [ "$CARS" -le 22 ]; then cpu_goal=75; else cpu_goal=100; fi
  goal "total CPU, every thread" "$total_cpu" "$cpu_goal" "% of one core"
fi
# The windows judged on frames: those whose picture changes with every frame of the
# generated race, among the widgets the case enables (and the manager when it is open).
judged=()
every_frame=("${EVERY_FRAME_WINDOWS[@]}")
[ "$CARS" -gt 1 ] && every_frame+=("${FIELD_WINDOWS[@]}")
for label in "${every_frame[@]}"; do
  if [ "$WIDGETS" = all ] || [[ " ${DEFAULT_WIDGETS[*]} " == *" $label "* ]]; then judged+=("$label"); fi
done
[ "$MANAGER" = open ] && judged+=(settings)
if [ -n "$shown_rates" ]; then
  slowest=$(echo "$shown_rates" | awk -v judged=" ${judged[*]} " 'index(judged, " " $1 " ")' | sort -k2 -n | head -1)
  goal_at_least "frames reaching the slowest judged window (${slowest%% *}; judged: ${judged[*]})" \
    "$(echo "$slowest" | awk '{print $2}')" "$GOAL_FRAMES" "a second"
  goal "gaps over $LONG_GAP_MS ms in the judged windows (any cause: a busy machine makes them too)" \
    "$(echo "$shown_rates" | awk -v judged=" ${judged[*]} " 'index(judged, " " $1 " ") {n += $3} END {print n + 0}')" 0 ""
fi
goal "gaps over $LONG_GAP_MS ms in the judged windows that a collection caused" \
  "$(echo "$collection_gap_rows" | awk -v judged=" ${judged[*]} " 'index(judged, " " $1 " ") {n += $2} END {print n + 0}')" 0 ""
exit
}
