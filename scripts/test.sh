#!/usr/bin/env bash
# Installs everything, builds, and runs every test: first the native tests and fuzz targets
# under AddressSanitizer and UndefinedBehaviorSanitizer (clang), then the full suite
# (native, page logic, browser and end-to-end) on the normal build. Each stage's time is
# printed as it ends, so a slow machine shows where its time went. The benchmarks are not
# built: no test runs them (bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."

stage_start=$SECONDS
stage_done() {
  echo "== stage: $1 took $((SECONDS - stage_start)) s (total $SECONDS s)"
  stage_start=$SECONDS
}

bash scripts/install-deps.sh
stage_done "install"

jobs=$(nproc)
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHC_SANITIZE=ON -DHC_FUZZ=ON >/dev/null
cmake --build build-asan -j "$jobs"
stage_done "sanitizer build"
(cd build-asan && ctest --output-on-failure -j "$jobs")
stage_done "sanitizer tests"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHC_BENCH=OFF >/dev/null
cmake --build build -j "$jobs"
stage_done "build"
(cd build && ctest --output-on-failure -j "$jobs")
stage_done "tests"
