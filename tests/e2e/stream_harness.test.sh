#!/usr/bin/env bash
# The livestream server as a real client sees it: curl against halcyra-stream-harness on a
# free loopback port, over the program's compiled-in front end.
set -euo pipefail
: "${HC_BINARY_DIR:?}" "${HC_SOURCE_DIR:?}"
harness="$HC_BINARY_DIR/tools/halcyra-stream-harness"
source "$(dirname "$0")/support/desktop.sh"
start_work harness
cleanup_more() { exec 3>&- || true; }
isolate_names harness
work=$WORK
port=$HALCYRA_STREAM_PORT

mkfifo "$work/in"
"$harness" <"$work/in" >"$work/out" 2>"$work/err" &
PIDS+=($!)
exec 3>"$work/in"
harness_listening() { grep -q "^listening " "$work/out" 2>/dev/null; }
wait_for 5 harness_listening || true
check "harness says where it listens" grep -qx "listening $port" "$work/out"

base="http://127.0.0.1:$port"
curl -s -D "$work/h" -o "$work/b" "$base/"
check "information text" grep -q "^Halcyra livestream server. Add an overlay to OBS as a Browser Source, e.g. /widgets/standings.html?stream$" "$work/b"
check "information type" grep -qi "^Content-Type: text/plain; charset=utf-8" "$work/h"
check "information length" grep -qi "^Content-Length: $(stat -c %s "$work/b")" "$work/h"

code=$(curl -s -o /dev/null -w '%{http_code}' "$base/widgets/no-such-page.html")
check "unknown asset is 404" [ "$code" = 404 ]
code=$(curl -s -o /dev/null -w '%{http_code}' -X POST "$base/")
check "POST is 400" [ "$code" = 400 ]

# Every embedded file, as the build's embed list names it (a path below ui/, or a path and
# the joined file made for it): same bytes, its length, and a type.
count=0
while IFS=$'\t' read -r rel file; do
  [ -n "$rel" ] || continue
  [ -n "$file" ] || file="$HC_SOURCE_DIR/ui/$rel"
  curl -s -D "$work/h" -o "$work/b" "$base/$rel"
  check "asset /$rel bytes" cmp -s "$file" "$work/b"
  check "asset /$rel length" grep -qi "^Content-Length: $(stat -c %s "$file")" "$work/h"
  check "asset /$rel type" grep -qiE "^Content-Type: (text/html|text/javascript|text/css|text/plain|image/png|application/font-sfnt|application/json|image/svg\+xml|application/octet-stream)" "$work/h"
  count=$((count + 1))
done <"$HC_BINARY_DIR/generated/bundles/hc_bundle_ui.files"
echo "# $count embedded files fetched"

# The event stream carries a settings record pushed after the client connected.
(curl -s -N --max-time 2 "$base/telemetry" >"$work/events" || true) &
curl_pid=$!
sleep 0.5
echo 'settings {"general":{"units":"imperial"}}' >&3
wait "$curl_pid"
check "settings pushed reach the stream" grep -q '^data: {"general":{"units":"imperial"}}$' "$work/events"
check "settings carry their event name" grep -q '^event: settings$' "$work/events"

[ "$FAILURES" = 0 ]
