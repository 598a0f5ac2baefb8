#!/usr/bin/env bash
# Configures and builds bandjet in build/ (Release, Ninja). BANDJET_JOBS sets the number of
# parallel jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DBANDJET_BENCHMARKS=ON >/dev/null
cmake --build build -j "${BANDJET_JOBS:-$(nproc)}"
