#!/usr/bin/env bash
# The main job on its built-in input: prints the test chart to chart.prn, checks the stream and
# renders what the printer will print to chart.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/tools/bandjet/bandjet print --chart --mode 2 -o chart.prn --preview chart.png -v
build/tools/bandjet/bandjet inspect --mode 2 chart.prn
echo "Wrote chart.prn (printer stream) and chart.png (preview)."
