#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Windows leg (the tree
# cross-compiled with mingw-w64, its tests run under Wine), then the Linux
# build's tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

# The Windows leg first, so CTest's summary closes the run: the binaries
# that run green under Wine (scripts/test-windows.sh alone runs all).
bash scripts/test-windows.sh platform_win32_tests platform_tests core_tests powerscribe_tests features_tests ui_tests app_tests tray_app_tests
# The real TessalHub.exe under Wine: its resources, --install with the Run
# value, --check, then the running program (feed, second start, secrets, a
# hotkey from the X display, window and tray, clean ends).
JOBS="$jobs" bash scripts/test-windows-program.sh

ctest --preset default -j "$jobs"
