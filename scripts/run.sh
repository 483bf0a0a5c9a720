#!/usr/bin/env bash
# Builds Tessal Hub and starts it. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target tessalhub
exec build/default/src/app/tessalhub "$@"
