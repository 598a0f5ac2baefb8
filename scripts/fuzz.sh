#!/usr/bin/env bash
# Longer fuzzing campaigns: each TARGET in turn (default: every target of the build) fuzzes for
# SECONDS (default 600) with libFuzzer's -fork on BANDJET_FUZZ_JOBS processes (default all
# cores), going on past crashes, and a summary line per target gives its executions, executions
# per second, coverage, corpus size and findings. Allocations above 512 MB count as findings.
#
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   The corpus of each target grows in build-fuzz/campaign/<target>/ from run to run (it starts
#   as a copy of fuzz/corpus/<target>/); every crash, leak, timeout or out-of-memory input lands
#   in build-fuzz/findings/<target>/. Replay one with build-fuzz/fuzz/fuzz_<target> FILE, and
#   add it to fuzz/corpus/<target>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/fuzz-limits.sh
seconds=${1:-600}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
shift || true
forks=${BANDJET_FUZZ_JOBS:-$(nproc)}

bash scripts/fuzz-build.sh >/dev/null
list=build-fuzz/fuzz/targets.txt
if [ $# -eq 0 ]; then
  mapfile -t wanted < <(cut -d' ' -f1 "$list")
else
  wanted=("$@")
fi

summary=()
for name in "${wanted[@]}"; do
  program=$(awk -v name="$name" '$1 == name { print $2 }' "$list")
  if [ -z "$program" ]; then
    echo "fuzz: no target '$name'; the build has: $(cut -d' ' -f1 "$list" | tr '\n' ' ')" >&2
    exit 2
  fi
  corpus=build-fuzz/campaign/$name
  findings=build-fuzz/findings/$name
  mkdir -p "$corpus" "$findings"
  [ -d "fuzz/corpus/$name" ] && cp -rn "fuzz/corpus/$name/." "$corpus/"
  before=$(find "$findings" -type f | wc -l)
  log=build-fuzz/campaign/$name.log
  echo "fuzz: $name for $seconds s on $forks processes (log: $log)"
  started=$(date +%s)
  "$program" -fork="$forks" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 $(fuzz_limit_flags "$name") \
    -max_total_time="$seconds" -artifact_prefix="$findings/" "$corpus" \
    >"$log" 2>&1 || true
  elapsed=$(($(date +%s) - started))
  # The last status line of fork mode: "#RUNS: cov: C ft: F corp: N exec/s E ... crash: a/b/c".
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  features=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
  found=$(($(find "$findings" -type f | wc -l) - before))
  rate=$(( ${runs:-0} / (elapsed > 0 ? elapsed : 1) ))
  summary+=("$(printf '%-16s %6d s %12s runs %9s/s  cov %6s  ft %6s  corpus %6d  findings %d' \
    "$name" "$elapsed" "${runs:-?}" "$rate" "${cov:-?}" "${features:-?}" \
    "$(find "$corpus" -type f | wc -l)" "$found")")
  echo "fuzz: ${summary[-1]}"
done
echo "fuzz: summary ($forks processes each)"
printf 'fuzz:   %s\n' "${summary[@]}"
