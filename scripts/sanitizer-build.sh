#!/usr/bin/env bash
# The one clang configure for a sanitizer build, sourced by sanitize.sh and thread-sanitize.sh.
#
# configure_sanitized BUILD_DIR SANITIZERS FLAGS
#   Configures BUILD_DIR (RelWithDebInfo, Ninja) with clang, compiling with -fsanitize=SANITIZERS
#   and FLAGS and linking with -fsanitize=SANITIZERS.
configure_sanitized() {
  local dir=$1 sanitizers=$2
  local flags="-fsanitize=$sanitizers $3"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitizers" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitizers" >/dev/null
}
