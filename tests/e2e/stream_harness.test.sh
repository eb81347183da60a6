#!/usr/bin/env bash
# The livestream server as a real client sees it: curl against halcyra-stream-harness on a
# free loopback port, over the program's compiled-in front end.
set -euo pipefail
: "${HC_BINARY_DIR:?}" "${HC_SOURCE_DIR:?}"
harness="$HC_BINARY_DIR/tools/halcyra-stream-harness"
work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  exec 3>&- || true
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
check() {  # name, then a command that must succeed
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok - $name"; else failed=$((failed + 1)); echo "not ok - $name"; fi
}

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
mkfifo "$work/in"
HALCYRA_STREAM_PORT=$port HALCYRA_SHM_NAME="/halcyra-e2e-harness-$$" "$harness" <"$work/in" >"$work/out" 2>"$work/err" &
pid=$!
exec 3>"$work/in"
for _ in $(seq 100); do grep -q "^listening " "$work/out" 2>/dev/null && break; sleep 0.05; done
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

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
