#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Linux build's tests
# through CTest, then the Win32 backend cross-compiled with mingw-w64 and run
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

if [ -x scripts/test-win32.sh ]; then
  bash scripts/test-win32.sh
fi
