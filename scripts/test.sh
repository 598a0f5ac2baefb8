#!/usr/bin/env bash
# Every test: the layer check, the Linux build and its suite, the sanitizer build and its suite,
# the thread-sanitizer build and its thread test, a short run of every fuzz target, the Debian
# packages built, installed, checked and purged, then the Windows DLL under Wine. BANDJET_JOBS
# sets the number of parallel jobs (default: the number of processors); BANDJET_SKIP_PACKAGES=1
# leaves the package part out, BANDJET_SKIP_WINDOWS=1 the Windows part.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${BANDJET_JOBS:-$(nproc)}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

started=$(date +%s)
bash scripts/check-layers.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$jobs"
# The README's main command, as a user runs it, on the build just made: a valid stream and its
# preview, written where they cannot replace a chart the user printed.
bash scripts/print-chart.sh --no-build "$scratch"
test -s "$scratch/chart.prn" && test -s "$scratch/chart.png"
echo "Linux part took $(( $(date +%s) - started )) s"
started=$(date +%s)
bash scripts/sanitize.sh
echo "Sanitizer part took $(( $(date +%s) - started )) s"
started=$(date +%s)
bash scripts/thread-sanitize.sh
echo "Thread-sanitizer part took $(( $(date +%s) - started )) s"
started=$(date +%s)
bash scripts/fuzz-check.sh
echo "Fuzzing part took $(( $(date +%s) - started )) s"
started=$(date +%s)
bash scripts/packages-test.sh
echo "Packaging part took $(( $(date +%s) - started )) s"
bash scripts/windows-tests.sh build
