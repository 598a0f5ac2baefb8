#!/usr/bin/env bash
# Every test: the Linux build and its suite, then the Windows DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
bash scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The README's main command, as a user runs it: a valid stream and its preview.
bash scripts/print-chart.sh
test -s chart.prn && test -s chart.png
rm -f chart.prn chart.png
echo "Linux part took $(( $(date +%s) - started )) s"
started=$(date +%s)
bash scripts/sanitize.sh
echo "Sanitizer part took $(( $(date +%s) - started )) s"
bash scripts/windows-tests.sh build
