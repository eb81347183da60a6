#!/usr/bin/env bash
# Starts halcyra-bridge.exe in the simulator's Wine or Proton prefix, so that Halcyra on
# Linux reads the simulator that runs there. Start it before the simulator; it stays in the
# foreground, Ctrl+C ends it, and it says when the bridge has ended.
#
# /dev/shm is one namespace for every user: the bridge's file there is made readable by this
# user alone (mode 0600), and a name there that is a symbolic link or another user's file is
# refused (the bridge would write the race into it).
#
#   WINEPREFIX=~/Games/sim bash scripts/start-bridge.sh      a Wine prefix, with `wine`
#   HALCYRA_STEAM_APP_ID=N bash scripts/start-bridge.sh      the Proton prefix of Steam app N
#
# Settings, from the environment:
#   WINEPREFIX              the simulator's Wine prefix (comes first when set)
#   WINE                    the Wine of that prefix (default: wine)
#   HALCYRA_STEAM_APP_ID    the simulator's Steam app id: its prefix is compatdata/<id>/pfx in
#                           a Steam library; started with protontricks-launch when installed,
#                           else with the Proton that made the prefix
#   HALCYRA_STEAM_ROOT      Steam's folder, when it is not one of the usual ones
#   HALCYRA_SHM_NAME        the shared-memory name Halcyra reads (default /IRSDKMemMapFileName)
#   HALCYRA_BRIDGE          the bridge (default: build/tools/windows/halcyra-bridge.exe)
#   HALCYRA_BRIDGE_TIMEOUT  seconds to wait for the bridge to be ready (default 60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bridge=${HALCYRA_BRIDGE:-$root/build/tools/windows/halcyra-bridge.exe}
timeout=${HALCYRA_BRIDGE_TIMEOUT:-60}
app_id=${HALCYRA_STEAM_APP_ID:-}

say() { echo "start-bridge: $*" >&2; }

why_needed="Without the bridge Halcyra shows the simulator as disconnected: under Wine or Proton the
simulator's block is a Windows named mapping inside the Wine server, which no Linux program can
open. The bridge makes that mapping first, backed by the file in /dev/shm that Halcyra reads."

if [ ! -f "$bridge" ]; then
  say "no bridge at $bridge: build it with cmake (it needs g++-mingw-w64-x86-64: bash scripts/install-deps.sh)"
  exit 1
fi

# Every Steam library: each Steam folder's steamapps, and the libraries its
# libraryfolders.vdf names.
steam_libraries() {
  local steam vdf
  for steam in ${HALCYRA_STEAM_ROOT:+"$HALCYRA_STEAM_ROOT"} "$HOME/.steam/steam" "$HOME/.local/share/Steam" \
    "$HOME/.var/app/com.valvesoftware.Steam/.local/share/Steam"; do
    [ -d "$steam/steamapps" ] || continue
    echo "$steam/steamapps"
    vdf="$steam/steamapps/libraryfolders.vdf"
    [ -f "$vdf" ] || continue
    sed -n 's/^[[:space:]]*"path"[[:space:]]*"\(.*\)"[[:space:]]*$/\1/p' "$vdf" | while IFS= read -r lib; do
      [ -d "$lib/steamapps" ] && echo "$lib/steamapps"
    done
  done | awk '!seen[$0]++'
}

# The launch command, in `launch` (an array), and the prefix, in `prefix`.
launch=()
prefix=""
if [ -n "${WINEPREFIX:-}" ]; then
  prefix=$WINEPREFIX
  if [ ! -d "$prefix/drive_c" ]; then
    say "WINEPREFIX=$prefix is not a Wine prefix (it has no drive_c)."
    exit 1
  fi
  wine=${WINE:-wine}
  if ! command -v "$wine" >/dev/null 2>&1; then
    say "no $wine to run the bridge with: install Wine, or set WINE to the Wine that runs the simulator."
    exit 1
  fi
  launch=(env WINEPREFIX="$prefix" "$wine" "$bridge")
elif [ -n "$app_id" ]; then
  compat=""
  while IFS= read -r lib; do
    if [ -d "$lib/compatdata/$app_id/pfx" ]; then compat="$lib/compatdata/$app_id"; break; fi
  done < <(steam_libraries)
  if [ -z "$compat" ]; then
    say "no Proton prefix of Steam app $app_id (compatdata/$app_id/pfx) in any Steam library."
    say "Start the simulator once from Steam with Proton so that Steam makes it, or set HALCYRA_STEAM_ROOT."
    exit 1
  fi
  prefix="$compat/pfx"
  if command -v protontricks-launch >/dev/null 2>&1; then
    launch=(protontricks-launch --appid "$app_id" "$bridge")
  else
    # The Proton that made the prefix names its own files in config_info
    # (".../files/share/fonts/" and the like): its Wine is files/bin/wine.
    proton_files=""
    if [ -f "$compat/config_info" ]; then
      proton_files=$(sed -n 's|^\(/.*/files\)/.*$|\1|p' "$compat/config_info" | head -n 1)
    fi
    if [ -z "$proton_files" ] || [ ! -x "$proton_files/bin/wine" ]; then
      say "cannot tell which Proton runs app $app_id (no Proton Wine named in $compat/config_info)."
      say "Install protontricks (it brings protontricks-launch), or set WINEPREFIX=$prefix and WINE to that Proton's files/bin/wine."
      exit 1
    fi
    # The wine server is shared with the simulator: start it as Proton does.
    launch=(env WINEPREFIX="$prefix" WINEESYNC="${WINEESYNC:-1}" WINEFSYNC="${WINEFSYNC:-1}" "$proton_files/bin/wine" "$bridge")
  fi
else
  say "no Wine or Proton prefix of the simulator given."
  say "  Wine:   WINEPREFIX=/path/to/prefix bash scripts/start-bridge.sh   (the folder that holds drive_c)"
  say "  Steam:  HALCYRA_STEAM_APP_ID=<the simulator's app id> bash scripts/start-bridge.sh"
  found=""
  while IFS= read -r lib; do
    for pfx in "$lib"/compatdata/*/pfx; do
      [ -d "$pfx" ] && found="$found $(basename "$(dirname "$pfx")")"
    done
  done < <(steam_libraries)
  if [ -n "$found" ]; then say "Proton prefixes of these Steam app ids are here:$found"; fi
  echo "$why_needed" >&2
  exit 1
fi

# The bridge's file; none for a name that is no shared-memory name (the bridge says so).
shm_name=${HALCYRA_SHM_NAME:-/IRSDKMemMapFileName}
shm_file=""
if [[ $shm_name =~ ^/[^/]+$ ]]; then shm_file=/dev/shm$shm_name; fi
# What is wrong with the name for the bridge's file, if anything.
shm_problem() {
  [ -n "$shm_file" ] || return 0
  if [ -L "$shm_file" ]; then
    echo "$shm_file is a symbolic link (made by user $(stat -c %U "$shm_file"))"
  elif [ -e "$shm_file" ] && [ ! -O "$shm_file" ]; then
    echo "$shm_file belongs to user $(stat -c %U "$shm_file"), not to you"
  fi
}
refuse_foreign_name() {
  local problem
  problem=$(shm_problem)
  [ -z "$problem" ] && return 0
  say "refusing the name: $problem; the bridge would put the race where another user can read or change it."
  say "Remove it (as that user, or root), or give Halcyra and this script another HALCYRA_SHM_NAME."
  exit 1
}
refuse_foreign_name
# The file is made here, this user's alone, for the bridge to open: a file that the bridge
# made would take the mode of the wine server, which may run under another umask.
if [ -n "$shm_file" ]; then
  if [ -f "$shm_file" ]; then
    chmod 600 "$shm_file"
  elif [ ! -e "$shm_file" ]; then
    (umask 077 && set -C && : >"$shm_file")  # never through a link made meanwhile
  fi
fi

work=$(mktemp -d)
bridge_pid=""
ready=""
ended="stopped"  # how the bridge ended
stop() {
  if [ -n "$bridge_pid" ] && kill -0 "$bridge_pid" 2>/dev/null; then
    kill -INT "$bridge_pid" 2>/dev/null || true
    wait "$bridge_pid" 2>/dev/null || true
  fi
  if [ -n "$ready" ]; then
    say "the bridge has ended ($ended): Halcyra sees no simulator started from now on; run this script again before the simulator."
  fi
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 0' INT TERM

say "starting the bridge in $prefix"
# What Wine makes from here on is this user's alone.
umask 077
"${launch[@]}" >"$work/out" 2>"$work/err" &
bridge_pid=$!
waited=0
until grep -q '^ready ' "$work/out" 2>/dev/null; do
  if ! kill -0 "$bridge_pid" 2>/dev/null; then
    code=0
    wait "$bridge_pid" || code=$?
    bridge_pid=""
    cat "$work/err" >&2
    say "the bridge did not start (exit status $code)."
    echo "$why_needed" >&2
    exit 1
  fi
  if [ "$waited" -ge $((timeout * 5)) ]; then
    cat "$work/err" >&2
    say "the bridge gave no ready line within $timeout s."
    exit 1
  fi
  sleep 0.2
  waited=$((waited + 1))
done
grep '^ready ' "$work/out"
refuse_foreign_name  # a name taken while the bridge started
ready=1
say "ready: start the simulator in this prefix now, then Halcyra. Ctrl+C ends the bridge."
code=0
wait "$bridge_pid" || code=$?
bridge_pid=""
ended="exit status $code"
