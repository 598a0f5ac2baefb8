#!/usr/bin/env bash
# The Linux suite again, built with clang's address and undefined-behaviour sanitizers, so an
# out-of-bounds access or a leak anywhere in the module or the tools fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer-build.sh
configure_sanitized build-sanitize address,undefined "-fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build build-sanitize -j "${BANDJET_JOBS:-$(nproc)}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "${BANDJET_JOBS:-$(nproc)}" -LE no-sanitize
