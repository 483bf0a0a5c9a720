#!/usr/bin/env bash
# Installs the Debian 12 packages of the build, the tests and CI; with
# "program", only those the default build and a start of the program need
# (scripts/run.sh), not the Windows leg's or the browser check's; with
# "linux", those and the browser check's (scripts/test.sh --linux).
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libssl-dev libboost-dev nlohmann-json3-dev libcurl4-openssl-dev libzip-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
)
case "${1:-all}" in
  program) ;;
  linux) PACKAGES+=(chromium) ;;
  all)
    PACKAGES+=(
      mingw-w64 g++-mingw-w64-x86-64-posix wine64 xvfb xauth xz-utils
      xdotool imagemagick zip python3
      chromium curl clang wrk
    )
    ;;
  *) echo "usage: install-deps.sh [program|linux|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
