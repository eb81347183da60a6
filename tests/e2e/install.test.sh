#!/usr/bin/env bash
# `cmake --install` into a prefix of its own: the program, its web-process extension, its
# icons and its menu entry land where a Linux desktop looks for them; and the program finds
# its extension beside itself, installed (from the prefix, with nothing else moved) and in
# the build tree, so its web process loads it from there; copied away alone, it says it has
# none.
set -uo pipefail

source "$(dirname "$0")/support/desktop.sh"
require Xvfb openbox cmake pgrep node
start_work install
PREFIX=$WORK/prefix
ID=com.orbetta.halcyra
EXTENSION=lib/halcyra/libhalcyra-frames.so

cmake --install "${HC_BINARY_DIR:?}" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { echo "not ok - cmake --install failed:"; tail -5 "$WORK/install.log"; exit 1; }
for file in bin/halcyra "$EXTENSION" share/icons/hicolor/32x32/apps/$ID.png share/icons/hicolor/128x128/apps/$ID.png \
  share/icons/hicolor/256x256/apps/$ID.png share/icons/hicolor/scalable/apps/$ID.svg share/applications/$ID.desktop; do
  check "installed: $file" test -f "$PREFIX/$file"
done
ENTRY=$PREFIX/share/applications/$ID.desktop
check "the menu entry starts the installed program" grep -qxF "Exec=\"$PREFIX/bin/halcyra\"" "$ENTRY"
check "the menu entry names the installed icons" grep -qxF "Icon=$ID" "$ENTRY"

start_display
isolate_names install

# Every process below PID.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}
# extension_loaded PID FILE: a process below PID has FILE mapped.
extension_loaded() {
  local pid
  for pid in $(descendants "$1"); do
    grep -qF " $2" "/proc/$pid/maps" 2>/dev/null && return 0
  done
  return 1
}

# WHERE | the program | the prefix its extension must come from
for row in "installed|$PREFIX/bin/halcyra|$PREFIX" "build tree|$HC_BINARY_DIR/src/main/halcyra|$HC_BINARY_DIR"; do
  IFS='|' read -r where program prefix <<<"$row"
  "$program" >"$LOG" 2>"$WORK/err" &
  pid=$!
  PIDS+=($pid)
  check "$where: the web process loads the extension from $prefix" wait_for 60 extension_loaded "$pid" "$prefix/$EXTENSION"
  if grep "no web-process extension" "$WORK/err"; then echo "not ok - $where: the program found no extension"; FAILURES=$((FAILURES + 1)); fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done

# The program copied away from its prefix says it has no extension.
mkdir -p "$WORK/moved"
cp "$PREFIX/bin/halcyra" "$WORK/moved/halcyra"
"$WORK/moved/halcyra" >"$LOG" 2>"$WORK/err" &
pid=$!
PIDS+=($pid)
says_it_has_none() { grep -q "no web-process extension (lib/halcyra/libhalcyra-frames.so beside $WORK/moved/halcyra)" "$WORK/err"; }
check "moved without its prefix: the program says it has no extension" wait_for 30 says_it_has_none
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

[ "$FAILURES" -eq 0 ] && echo "all passed" || echo "$FAILURES failed"
exit $((FAILURES > 0))
