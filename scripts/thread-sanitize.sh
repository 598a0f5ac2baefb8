#!/usr/bin/env bash
# The module and its thread test built with clang's ThreadSanitizer: sixteen contexts on
# sixteen threads at once, so any write to state that separate contexts share fails the run.
# The preview's PNG, compressed in stripes by several threads, the preview drawn on its own
# thread while the job prints, the line job's row pipeline (its stages on several threads against
# the job on one), the PNG reader's inflating thread and the raster job's line reader are run
# under it too.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitizer-build.sh
configure_sanitized build-tsan thread "-fno-omit-frame-pointer -g"
cmake --build build-tsan -j "${BANDJET_JOBS:-$(nproc)}" --target thread_tests render_tests pipeline_tests images_tests \
  preview_tests cups_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" build-tsan/tests/threads/thread_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" build-tsan/tests/decode/render_tests \
  --gtest_filter='StripedPng.*'
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" build-tsan/tests/print/pipeline_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" build-tsan/tests/images/images_tests \
  --gtest_filter='PngRows.*'
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" build-tsan/tests/cli/preview_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" build-tsan/tests/cups/cups_tests \
  --gtest_filter='RasterJob.*'

