#!/usr/bin/env bash
# Cross-compiles the Win32 backend and its tests with mingw-w64 (warnings as
# errors) and runs them under Wine in a virtual X display. Fails when either
# the build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build/win32"
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

cmake -S src/platform/win32 -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"

wine=/usr/lib/wine/wine64
prefix=$(mktemp -d -t tessal-wine.XXXXXX)
cleanup() {
  WINEPREFIX="$prefix" timeout 20 /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# One X display for the prefix set-up and the run, so the same wineserver serves both.
timeout 170 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  timeout 60 "$1" wineboot -i >/dev/null 2>&1 || echo "wineboot did not finish; trying the tests anyway"
  timeout 100 "$1" "$2" --gtest_brief=0
' bash "$wine" "$build/platform_win32_tests.exe"
