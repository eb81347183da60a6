#!/usr/bin/env bash
# Installs every system and npm package the project needs on a fresh Debian 12 machine.
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SYSTEM_PACKAGES=(
  # build
  build-essential cmake pkg-config git ca-certificates
  # native libraries
  nlohmann-json3-dev rapidjson-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libx11-dev libxext-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev valgrind time
  clang-14 libclang-rt-14-dev lld-14
  chromium curl python3
  xvfb xauth xdotool openbox xcompmgr trayer dbus dbus-x11 x11-utils x11-xserver-utils imagemagick
  haskell-status-notifier-item-utils python3-gi libglib2.0-bin bc
  # the programs for Wine (halcyra-bridge.exe, halcyra-sim.exe) and their tests: the
  # mingw-w64 cross-compilers and Debian's 64-bit Wine (wine64, with the wine commands)
  gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 wine wine64
  # fonts and images
  fonts-inter woff2 python3-fonttools librsvg2-bin
  # scripts/run.sh: the port the program listens on (ss)
  iproute2
)

need_apt=0
for p in "${SYSTEM_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || { need_apt=1; break; }
done
if [ "$need_apt" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${SYSTEM_PACKAGES[@]}"
fi

# Node.js comes with the machine; without it, take Debian's.
if ! command -v node >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q --no-install-recommends nodejs npm
fi

if [ -f package.json ]; then
  if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; else npm install --no-audit --no-fund --loglevel=error; fi
fi
