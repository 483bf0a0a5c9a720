#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Win32 backend
# cross-compiled with mingw-w64 and run under Wine, then the Linux build's
# tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

# The Win32 backend first, so CTest's summary closes the run.
bash scripts/test-win32.sh

ctest --preset default -j "$jobs"
