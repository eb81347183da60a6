#!/usr/bin/env bash
# A transparent window drawn as the host draws a widget window, on both drawing paths, under
# a compositor over a grey desktop: a square that turns semi-transparent red, then
# semi-transparent blue, then transparent must show exactly that colour over the grey each
# time; no colour of an earlier step may stay in its pixels (tests/e2e/support/fading_square.cpp).
set -uo pipefail

DRIVER=${HC_BINARY_DIR:?}/tests/fading-square
source "$(dirname "$0")/support/desktop.sh"
require Xvfb openbox xcompmgr xsetroot import "$DRIVER"
start_work transparent

start_display
xsetroot -solid '#808080'
xcompmgr >/dev/null 2>&1 &
PIDS+=($!)

# The screen's colour at the square's middle (150, 150), as "R G B".
pixel() {
  import -window root -crop 1x1+150+150 -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -1
}
# near "R G B": the screen shows that colour at the square, give or take 3 per channel.
near() {
  local want=($1) got=($(pixel)) c
  [ ${#got[@]} -eq 3 ] || return 1
  for c in 0 1 2; do [ $(( got[c] - want[c] )) -le 3 ] && [ $(( want[c] - got[c] )) -le 3 ] || return 1; done
}

# Each step: the square's colour and what the screen must show over the grey (128).
STEPS=("rgba(255,0,0,0.5)|192 64 64" "rgba(0,0,255,0.5)|64 64 192" "transparent|128 128 128"
  "rgba(255,0,0,0.5)|192 64 64" "transparent|128 128 128")

for path in software accelerated; do
  mkfifo "$WORK/in-$path"
  "$DRIVER" "$path" <"$WORK/in-$path" >"$WORK/out-$path" 2>"$WORK/err-$path" &
  PIDS+=($!)
  exec 3>"$WORK/in-$path"
  ready() { grep -q '^ready$' "$WORK/out-$path"; }
  if ! wait_for 30 ready; then
    echo "not ok - the $path page did not load: $(tail -3 "$WORK/err-$path")"
    FAILURES=$((FAILURES + 1))
    exec 3>&-
    continue
  fi
  for step in "${STEPS[@]}"; do
    colour=${step%%|*} shown=${step##*|}
    before=$(grep -c "^painted $colour\$" "$WORK/out-$path")
    echo "$colour" >&3
    painted() { [ "$(grep -c "^painted $colour\$" "$WORK/out-$path")" -gt "$before" ]; }
    wait_for 20 painted || { echo "not ok - $path: the page did not paint $colour"; FAILURES=$((FAILURES + 1)); break; }
    check "$path: the square in $colour shows $shown over the grey" wait_for 10 near "$shown"
    near "$shown" ||
      echo "  the screen shows $(pixel)"
  done
  exec 3>&-
done

[ "$FAILURES" -eq 0 ] && echo "all passed" || echo "$FAILURES failed"
exit $((FAILURES > 0))
