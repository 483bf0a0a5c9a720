#!/usr/bin/env bash
# Builds Tessal Hub and starts the tray application on the empty simulated
# desktop (offscreen when there is no display). Ctrl+C or SIGTERM quits it
# like the tray's Exit. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh program
cmake --preset default >/dev/null
cmake --build --preset default --target tessalhub
exec build/default/src/app/tessalhub "$@"
