#!/usr/bin/env bash
# The fuzzing part of the test run: every fuzz target of the build fuzzes for a bounded time
# (BANDJET_FUZZ_SECONDS, default 20) on a copy of its seed corpus in fuzz/corpus/, several
# targets at once (BANDJET_JOBS, default the number of cores, at most 8). Any crash, leak,
# timeout, allocation above 512 MB (see fuzz-limits.sh) or broken check fails the run; the input that caused it is
# kept in build-fuzz/findings/<target>/ so it can become a seed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-limits.sh
started=$(date +%s)
seconds=${BANDJET_FUZZ_SECONDS:-20}
cores=$(nproc)
jobs=${BANDJET_JOBS:-$((cores < 8 ? cores : 8))}

bash scripts/fuzz-build.sh >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One target: its corpus copied, a bounded run, its log kept for the summary.
fuzz_one() {
  local name=$1 program=$2
  local work=$scratch/$name findings=build-fuzz/findings/$name
  mkdir -p "$work/corpus" "$findings"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$work/corpus/"
  fi
  local status=0
  "$program" -max_total_time="$seconds" $(fuzz_limit_flags "$name") \
    -print_final_stats=1 -artifact_prefix="$findings/" "$work/corpus" >"$work/log" 2>&1 || status=$?
  echo "$status" >"$work/status"
}

running=0
while read -r name program; do
  fuzz_one "$name" "$program" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done <build-fuzz/fuzz/targets.txt
wait

failed=0
while read -r name program; do
  work=$scratch/$name
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
  cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -1 | cut -d' ' -f2)
  seeds=$(find "fuzz/corpus/$name" -type f 2>/dev/null | wc -l)
  printf 'fuzz: %-16s %3d seeds, %9s runs, %7s/s, coverage %5s: ' \
    "$name" "$seeds" "${runs:-?}" "${rate:-?}" "${cov:-?}"
  if [ "$(cat "$work/status")" = 0 ]; then
    echo "nothing found"
  else
    echo "FAILED"
    failed=$((failed + 1))
    tail -40 "$work/log" >&2
    echo "fuzz: the input that failed is kept in build-fuzz/findings/$name/" >&2
  fi
done <build-fuzz/fuzz/targets.txt
echo "fuzz: $(wc -l <build-fuzz/fuzz/targets.txt) targets for ${seconds} s each took $(($(date +%s) - started)) s"
[ "$failed" -eq 0 ]
