#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Windows leg (the tree
# cross-compiled with mingw-w64, its tests run under Wine), then the Linux
# build's tests through CTest. The Linux tests are built with the ci preset
# (build/ci: optimised, no debug information, precompiled headers for the
# libraries, the test files merged a few to a translation unit); the
# developer's default preset (build/default) is left as it is.
# Every phase's time is printed as it ends. A phase that fails does not stop
# the run: the others still run, and the run then fails listing every failure.
#
#   scripts/test.sh [--linux]
#
# With --linux only the Linux build and its suite run (no Windows toolkit,
# no Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
linux_only=""
case "${1:-}" in
  "") ;;
  --linux) linux_only=1 ;;
  *) echo "usage: scripts/test.sh [--linux]" >&2; exit 2 ;;
esac
if [ -z "$linux_only" ]; then
  if [ -z "${TESSAL_WIN64_SDK:-}" ] && [ -d ../shared/win64-sdk ]; then
    export TESSAL_WIN64_SDK=$(cd ../shared/win64-sdk && pwd)
  fi
  # Whether the Windows leg builds its toolkit from the sources first, said now.
  bash scripts/windows-sdk.sh --tell
  bash scripts/install-deps.sh
else
  bash scripts/install-deps.sh linux
fi
jobs=$(nproc)

# A test writes only below its own temporary folder: anything the run leaves
# in the checkout outside build/ and dist/, or in the home folder CTest's tests
# are given, fails the run.
# Git shows no empty folder, so those are listed apart.
left_in_checkout() {
  git status --porcelain --ignored | grep -v '^!! \(build\|dist\)/$' || true
  find . \( -path ./.git -o -path ./build -o -path ./dist \) -prune -o -type d -empty -print
}
checkout_before=$(left_in_checkout)
test_home=$(mktemp -d -t tessal-test-home.XXXXXX)
# The tests' own temporary folder: what they leave there, and what the code
# under test writes to the system's temporary folder, stays apart from the
# machine's other files (a test that searches it searches only the run's).
test_tmp=$(mktemp -d -t tessal-test-tmp.XXXXXX)
# Each phase's output, kept to list what failed in it at the end.
logs=$(mktemp -d -t tessal-test-logs.XXXXXX)
trap 'rm -rf "$test_home" "$test_tmp" "$logs"' EXIT
home_folders=(.cache .config .local .local/share)
(cd "$test_home" && mkdir -p "${home_folders[@]}")

phase_start=$(date +%s)
phase() {
  echo "== $1: $(( $(date +%s) - phase_start )) s"
  phase_start=$(date +%s)
}
failures=()
# logged NAME COMMAND...: runs the command with its output shown and kept in
# $logs/NAME; its exit code is the command's.
logged() {
  local name=$1
  shift
  "$@" 2>&1 | tee "$logs/$name"
}
# failed WHAT LINES: notes a failed phase, with the lines that name what
# failed in it (without any, its output above says).
failed() {
  failures+=("$1")
  [ -n "$2" ] || set -- "$1" "(its output above says what)"
  while IFS= read -r line; do
    failures+=("  $line")
  done <<<"$2"
}

linux_built=1
if ! { cmake --preset ci >/dev/null && cmake --build --preset ci -j "$jobs"; }; then
  linux_built=""
  failed "the Linux build" "(its output above says what; its suite did not run)"
fi
phase "linux build"

if [ -z "$linux_only" ]; then
  # The Windows leg first, so CTest's summary closes the run: the binaries
  # that run green under Wine (scripts/test-windows.sh alone runs all), built
  # whole as quickly as the Linux one.
  export TESSAL_QUICK_BUILD=ON
  if ! logged windows bash scripts/test-windows.sh platform_win32_tests platform_tests core_tests powerscribe_tests features_tests ui_tests app_tests tray_app_tests; then
    failed "the Windows tests under Wine" "$(sed -n 's/^windows failure: //p' "$logs/windows")"
  fi
  phase "windows build and its tests under wine"
  # The real TessalHub.exe under Wine: its resources, --install with the Run
  # value, --check, then the running program (feed, second start, secrets, a
  # hotkey from the X display, window and tray, clean ends).
  if ! JOBS="$jobs" logged program bash scripts/test-windows-program.sh; then
    failed "the program under Wine" "$(grep '^FAIL ' "$logs/program")"
  fi
  phase "the program under wine"
fi

if [ -n "$linux_built" ]; then
  if ! logged ctest env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$test_home" TMPDIR="$test_tmp" ctest --preset ci -j "$jobs"; then
    failed "the Linux suite (ctest)" "$(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9][0-9]* - //p' "$logs/ctest")"
  fi
  phase "ctest"
fi

written=$(cd "$test_home" && find . -mindepth 1 | sed 's|^\./||' | grep -vxF "$(printf '%s\n' "${home_folders[@]}")" | sort || true)
if [ -n "$written" ]; then
  failed "the tests wrote into the home folder" "$written"
fi
if [ "$(left_in_checkout)" != "$checkout_before" ]; then
  failed "the run left in the checkout" "$(diff <(echo "$checkout_before") <(left_in_checkout) | sed -n 's/^> //p')"
fi
if [ ${#failures[@]} -gt 0 ]; then
  echo "== failed:"
  printf '  %s\n' "${failures[@]}"
  exit 1
fi
echo "== everything passed"
