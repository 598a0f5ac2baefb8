#!/usr/bin/env bash
# The main job on its built-in input: prints the test chart to chart.prn, checks the stream and
# renders what the printer will print to chart.png.
#
# Usage: scripts/print-chart.sh [--no-build] [OUTPUT_DIR]
#   OUTPUT_DIR receives chart.prn and chart.png (default: the root of the repository).
#   --no-build uses build/ as it is, for a caller that has just built it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=yes
if [ "${1:-}" = --no-build ]; then
  build=no
  shift
fi
out=${1:-$root}
mkdir -p "$out"
[ "$build" = no ] || bash "$root/scripts/build.sh"
bandjet=$root/build/tools/bandjet/bandjet
"$bandjet" print --chart --mode 2 -o "$out/chart.prn" --preview "$out/chart.png" -v
"$bandjet" inspect --mode 2 "$out/chart.prn"
echo "Wrote $out/chart.prn (printer stream) and $out/chart.png (preview)."
