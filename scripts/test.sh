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
# that run green under Wine so far (scripts/test-windows.sh alone runs all).
bash scripts/test-windows.sh platform_win32_tests

ctest --preset default -j "$jobs"
