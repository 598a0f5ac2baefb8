#!/usr/bin/env bash
# The module and its thread test built with clang's ThreadSanitizer: sixteen contexts on
# sixteen threads at once, so any write to state that separate contexts share fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
flags="-fsanitize=thread -fno-omit-frame-pointer -g"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build-tsan -j "${BANDJET_JOBS:-$(nproc)}" --target thread_tests
TSAN_OPTIONS="halt_on_error=1 abort_on_error=1 second_deadlock_stack=1" build-tsan/tests/threads/thread_tests
echo "thread-sanitize: took $(($(date +%s) - started)) s"
