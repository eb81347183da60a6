#!/usr/bin/env bash
# Installs everything, builds, and runs every test: first the native tests and fuzz targets
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang), then the full suite
# (native, page logic, browser and end-to-end) on the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHC_SANITIZE=ON -DHC_FUZZ=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cd build && ctest --output-on-failure -j "$jobs"
