#!/usr/bin/env bash
# Configures and builds every libFuzzer program in build-fuzz/ (clang, address and
# undefined-behaviour sanitizers); the list of targets and their files is then in
# build-fuzz/fuzz/targets.txt, one "name path" line each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBANDJET_FUZZERS=ON \
  -DBANDJET_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
mapfile -t targets < <(cut -d' ' -f1 build-fuzz/fuzz/targets.txt)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: the build has no fuzz targets" >&2
  exit 1
fi
cmake --build build-fuzz -j "${BANDJET_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"
