#!/usr/bin/env bash
# Instructions of one full telemetry pass at 64 cars and of one nlohmann::json parse + dump
# of the same frame text, counted by callgrind (repeatable, unlike times on a loaded
# machine), and their ratio. Then, since instructions leave out the kernel's work, the
# system time and page faults of each (the pass as is and with freed heap kept).
#   bench/count_instructions.sh [build dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-200}
bench="$build/bench/telemetry_bench"
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed (scripts/install-deps.sh)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
declare -A per_run
for unit in pass baseline; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$unit" --toggle-collect='*measured_*' \
    "$bench" --count="$unit" "$runs" >"$out/$unit.log" 2>&1 || { cat "$out/$unit.log" >&2; exit 1; }
  total=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out/$unit.log")
  per_run[$unit]=$((total / runs))
done
printf 'instructions per full pass at 64 cars:        %12d\n' "${per_run[pass]}"
printf 'instructions per nlohmann parse + dump:       %12d\n' "${per_run[baseline]}"
awk -v a="${per_run[pass]}" -v b="${per_run[baseline]}" \
  'BEGIN { printf "ratio full pass / baseline (instructions):   %12.3f (goal at most 0.333)\n", a / b }'
if [ -x /usr/bin/time ]; then
  for unit in pass kept-pass baseline; do
    /usr/bin/time -f "$unit x $runs: %U s user, %S s system, %R page faults" "$bench" --count="$unit" "$runs" >/dev/null
  done
fi
