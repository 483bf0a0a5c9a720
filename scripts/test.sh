#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the Windows leg (the tree
# cross-compiled with mingw-w64, its tests run under Wine), then the Linux
# build's tests through CTest. The Linux tests are built with the ci preset
# (build/ci: optimised, no debug information, precompiled headers for the
# libraries, the test files merged a few to a translation unit); the
# developer's default preset (build/default) is left as it is.
# Every phase's time is printed as it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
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
trap 'rm -rf "$test_home" "$test_tmp"' EXIT
home_folders=(.cache .config .local .local/share)
(cd "$test_home" && mkdir -p "${home_folders[@]}")

phase_start=$(date +%s)
phase() {
  echo "== $1: $(( $(date +%s) - phase_start )) s"
  phase_start=$(date +%s)
}

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
phase "linux build"

# The Windows leg first, so CTest's summary closes the run: the binaries
# that run green under Wine (scripts/test-windows.sh alone runs all), built
# whole as quickly as the Linux one.
export TESSAL_QUICK_BUILD=ON
bash scripts/test-windows.sh platform_win32_tests platform_tests core_tests powerscribe_tests features_tests ui_tests app_tests tray_app_tests
phase "windows build and its tests under wine"
# The real TessalHub.exe under Wine: its resources, --install with the Run
# value, --check, then the running program (feed, second start, secrets, a
# hotkey from the X display, window and tray, clean ends).
JOBS="$jobs" bash scripts/test-windows-program.sh
phase "the program under wine"

env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$test_home" TMPDIR="$test_tmp" ctest --preset ci -j "$jobs"
phase "ctest"

status=0
written=$(cd "$test_home" && find . -mindepth 1 | sed 's|^\./||' | grep -vxF "$(printf '%s\n' "${home_folders[@]}")" | sort || true)
if [ -n "$written" ]; then
  echo "the tests wrote into the home folder:"
  sed 's/^/  /' <<<"$written"
  status=1
fi
if [ "$(left_in_checkout)" != "$checkout_before" ]; then
  echo "the run left in the checkout:"
  diff <(echo "$checkout_before") <(left_in_checkout) | sed -n 's/^> /  /p'
  status=1
fi
exit $status
