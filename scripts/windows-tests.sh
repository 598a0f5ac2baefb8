#!/usr/bin/env bash
# The Windows part of the test run: cross-builds bandjet.dll and the test programs with
# MinGW-w64 into build-windows/, runs every test under Wine, then runs the driver loader of both
# builds on the same jobs and compares their streams byte for byte.
#
# Usage: scripts/windows-tests.sh [LINUX_BUILD_DIR]
#   LINUX_BUILD_DIR is the configured Linux build whose streams are the reference (default:
#   build/ in the repository). The packages below are installed when missing (as root); when
#   they cannot be, the script fails. BANDJET_SKIP_WINDOWS=1 skips the Windows part with a note.
#   BANDJET_JOBS sets the number of parallel jobs (default: the number of processors).
set -euo pipefail

if [ "${BANDJET_SKIP_WINDOWS:-0}" = 1 ]; then
  echo "windows-tests: SKIPPED the Windows tests, as BANDJET_SKIP_WINDOWS=1 asks"
  exit 0
fi

started=$(date +%s)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
linux_build=${1:-$root/build}
windows_build=$root/build-windows
jobs=${BANDJET_JOBS:-$(nproc)}
source "$root/scripts/packages.sh"

packages=(wine wine64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
          binutils-mingw-w64-x86-64 googletest)
if ! ensure_packages windows-tests "${packages[@]}"; then
  echo "windows-tests: FAILED: the Windows tests need these packages" \
    "(set BANDJET_SKIP_WINDOWS=1 to skip them)" >&2
  exit 1
fi

if [ ! -f "$linux_build/CMakeCache.txt" ]; then
  echo "windows-tests: $linux_build is not a configured Linux build (pass its folder)" >&2
  exit 1
fi

# A fresh prefix for every run; nothing of an earlier run or of the user's own Wine is reused.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bandjet-windows.XXXXXX")
export WINEPREFIX=$scratch/prefix
export WINEARCH=win64
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
boot_pid=

cleanup() {
  if [ -n "$boot_pid" ]; then
    kill "$boot_pid" 2>/dev/null || true
    wait "$boot_pid" 2>/dev/null || true
  fi
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$WINEPREFIX"
# A persistent server for the whole run: without it every test start pays for a new server and
# test discovery times out. The prefix is set up while the cross build runs.
wineserver -p
wineboot -i >"$scratch/wineboot.log" 2>&1 &
boot_pid=$!

echo "windows-tests: cross-building into $windows_build"
cmake -S "$root" -B "$windows_build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$windows_build" -j "$jobs"

# The loader of the Linux build reads the shared object; both come from the Linux build.
cmake --build "$linux_build" -j "$jobs" --target driver_loader bandjet

if ! wait "$boot_pid"; then
  boot_pid=
  echo "windows-tests: wineboot failed:" >&2
  cat "$scratch/wineboot.log" >&2
  exit 1
fi
boot_pid=

# One trivial program warms the server up and starts Wine's background services before the
# tests start; the services must not inherit ctest's output pipes, or ctest waits for them.
wine cmd /c exit 0 </dev/null >/dev/null 2>&1

echo "windows-tests: running the tests under Wine"
# A Wine process that fails to start under load ends at once without output; such a test gets one
# more try, while a test that fails for its own reasons fails both times.
ctest --test-dir "$windows_build" --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2

echo "windows-tests: comparing the driver loader's streams of both builds"
mkdir -p "$scratch/linux" "$scratch/windows"
"$linux_build/tests/windows/driver_loader" "$linux_build/libbandjet.so" "$scratch/linux" >/dev/null
wine "$windows_build/driver_loader.exe" "$windows_build/bandjet.dll" "$scratch/windows" \
  >/dev/null
different=0
compared=0
for stream in "$scratch/linux"/*.stream; do
  name=$(basename "$stream")
  compared=$((compared + 1))
  if ! cmp -s "$stream" "$scratch/windows/$name"; then
    echo "windows-tests: $name differs between the Linux and the Windows build" >&2
    cmp "$stream" "$scratch/windows/$name" >&2 || true
    different=$((different + 1))
  fi
done
if [ "$compared" -eq 0 ] || [ "$different" -ne 0 ]; then
  echo "windows-tests: FAILED: $different of $compared streams differ" >&2
  exit 1
fi
echo "windows-tests: all $compared streams identical ($(cat "$scratch/linux"/*.stream | wc -c) bytes)"
echo "windows-tests: the Windows part took $(($(date +%s) - started)) s"
