#!/usr/bin/env bash
# The Windows leg of the test run: the whole tree cross-compiled with
# mingw-w64 against the Windows toolkit (scripts/windows-sdk.sh), then every
# Windows test binary run under Wine in a virtual X display, each in a fresh
# Wine prefix and with a time limit. Fails when the build or any test fails.
#
#   scripts/test-windows.sh [TEST_BINARY...]
#
# With names (platform_tests, ...) only those binaries are built and run.
#
# TESSAL_WIN64_SDK names a ready toolkit (prefix, tarball, or a folder with
# the tarball); without it ../shared/win64-sdk/ beside the repository is used
# when it is there, else the toolkit is built from the sources (long).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc)}
# Only a hung binary meets the limit: the longest takes about two minutes on
# an idle machine and seven on two busy cores.
per_binary=${TESSAL_WINE_TEST_TIMEOUT:-1500}

if [ -z "${TESSAL_WIN64_SDK:-}" ] && [ -d "$root/../shared/win64-sdk" ]; then
  export TESSAL_WIN64_SDK="$root/../shared/win64-sdk"
fi
TESSAL_WIN64_SDK_PREFIX=$(bash scripts/windows-sdk.sh | tail -n 1)
export TESSAL_WIN64_SDK_PREFIX

start=$(date +%s)
cmake --preset windows -DTESSAL_WIN64_SDK_PREFIX="$TESSAL_WIN64_SDK_PREFIX" -DTESSAL_QUICK_BUILD="${TESSAL_QUICK_BUILD:-OFF}" >/dev/null
if [ $# -gt 0 ]; then
  targets=(--target "$@")
else
  targets=()
fi
cmake --build --preset windows -j "$jobs" "${targets[@]}" || { echo "windows failure: the Windows build"; exit 1; }
built=$(date +%s)
echo "windows build: $((built - start)) s"

build="$root/build/windows"
binaries=()
for exe in "$build"/tests/*/*_tests.exe; do
  name=$(basename "$exe" .exe)
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    binaries+=("$exe")
  fi
done
[ ${#binaries[@]} -gt 0 ] || { echo "no Windows test binaries in $build/tests"; exit 1; }

wine=/usr/lib/wine/wine64
prefix=$(mktemp -d -t tessal-wine.XXXXXX)
# The full-disk rows need a disk that fills up: each binary gets a small file
# system of its own (a tmpfs of 256 KB), mapped as a drive letter of the
# prefix and named to it in TESSAL_SMALL_DRIVE. Mounting needs root; without
# it the rows skip with the reason in TESSAL_SMALL_DRIVE_WHY.
drives=$(mktemp -d -t tessal-drives.XXXXXX)
cleanup() {
  WINEPREFIX="$prefix" timeout 20 /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
  for dir in "$drives"/*/; do
    mountpoint -q "$dir" && umount -l "$dir"
  done
  rm -rf "$drives"
}
trap cleanup EXIT
export TESSAL_SMALL_DRIVE_WHY=""
for exe in "${binaries[@]}"; do
  dir="$drives/$(basename "$exe" .exe)"
  mkdir -p "$dir"
  if ! why=$(mount -t tmpfs -o size=256k,mode=1777 tmpfs "$dir" 2>&1); then
    TESSAL_SMALL_DRIVE_WHY="the test script could not mount a small file system for the full-disk rows ($(id -un): ${why##*: }); they need root"
    rmdir "$dir"
  fi
done
# No Mono or Gecko set-up; and no debugger, so a crash ends its binary at once
# with Wine's one line instead of waiting on winedbg until the time limit.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# Wine hands no QT_ variable on to a Windows program, so the UI test binaries
# pick Qt's offscreen platform themselves, as on Linux; the Win32 backend's
# own tests use the virtual display.
# Wine hands TZ on to the Windows C runtime, which cannot read Linux's zone
# names; without it Windows time comes from the system's zone.
unset TZ

# One X display for the prefix set-up and every binary, so one wineserver
# serves them all. The binaries run side by side, each from its own build
# folder as CTest runs them on Linux, each with its time limit; every one
# leaves its output in <binary>.log and one line in the summary.
summary="$build/wine-summary.txt"
: > "$summary"
status=0
timeout $((per_binary * ${#binaries[@]} + 300)) xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  wine=$1 per_binary=$2 summary=$3 parallel=$4 drives=$5 root=$6
  shift 6
  timeout 120 "$wine" wineboot -i >/dev/null 2>&1 || echo "wineboot did not finish; trying the tests anyway"
  # Qt offscreen on Windows draws with the fonts of the Windows fonts folder
  # alone, which Wine leaves empty: it gets the fonts the Linux run measures with.
  cp /usr/share/fonts/truetype/dejavu/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" || echo "no DejaVu fonts for the UI tests"
  # Each binary'"'"'s small file system as a drive letter of its own, from M: on.
  declare -A drive_of
  letters=(m n o p q r s t u v w x y)
  i=0
  for exe in "$@"; do
    dir="$drives/$(basename "$exe" .exe)"
    if [ -d "$dir" ] && [ $i -lt ${#letters[@]} ]; then
      ln -sfn "$dir" "$WINEPREFIX/dosdevices/${letters[$i]}:"
      drive_of[$exe]="${letters[$i]^^}:"
      i=$((i + 1))
    fi
  done
  run_one() {
    local exe=$1 name begin code passed skipped failed
    name=$(basename "$exe" .exe)
    begin=$(date +%s)
    # The C runtime writes its text with CR LF; the log keeps LF alone.
    ( cd "$(dirname "$exe")" && TESSAL_SMALL_DRIVE=${drive_of[$exe]:-} timeout -k 10 "$per_binary" "$wine" "$exe" ) 2>&1 |
      tr -d "\r" > "$exe.log"
    code=${PIPESTATUS[0]}
    passed=$(grep -c "^\[       OK \]" "$exe.log")
    skipped=$(grep -c "^\[  SKIPPED \] .*(" "$exe.log")
    failed=$(grep -c "^\[  FAILED  \] .*(" "$exe.log")
    [ "$code" -eq 124 ] && echo "$name: stopped after ${per_binary}s" >> "$exe.log"
    echo "$name: exit $code, $passed passed, $skipped skipped, $failed failed, $(( $(date +%s) - begin )) s" >> "$summary"
    return "$code"
  }
  pids=()
  status=0
  # The Win32 backend drives the real desktop and measures real time: alone, first.
  # Its Win32UiaStandIn rows reach the stand-in automation server built beside
  # it through the backend'"'"'s own CoCreateInstance: registered in the prefix
  # for this binary alone, and taken out before the others run.
  for exe in "$@"; do
    if [[ $exe == */platform_win32_tests.exe ]]; then
      if ! bash "$root/scripts/uia-stand-in.sh" register "$(dirname "$exe")/tessal_uia_stand_in.dll"; then
        echo "the stand-in automation server could not be registered in the Wine prefix"
        status=1
      fi
      run_one "$exe" || status=1
      bash "$root/scripts/uia-stand-in.sh" unregister || status=1
    fi
  done
  for exe in "$@"; do
    [[ $exe == */platform_win32_tests.exe ]] && continue
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    run_one "$exe" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  # Each skip with the line that says why.
  grep -h -A1 ": Skipped$" "${@/%/.log}" | grep -v "^--$\|: Skipped$" | sort | uniq -c || true
  exit $status
' bash "$wine" "$per_binary" "$summary" "$jobs" "$drives" "$root" "${binaries[@]}" || status=$?

red=()
for exe in "${binaries[@]}"; do
  name=$(basename "$exe" .exe)
  if ! grep -q "^$name: exit 0," "$summary"; then
    # One line a binary: the tests that failed, else how it ended.
    tests=$(sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*/\1/p' "$exe.log" 2>/dev/null | paste -sd ' ' -)
    red+=("$name: ${tests:-$(grep "^$name: " "$summary" || echo "did not run")}")
    echo "=== $name (under Wine) failed:"
    # Each failed test whole, from its start to its verdict; a crash or a
    # time-out has no verdict, so then the end of the log.
    awk '/^\[ RUN      \] /{open=1; block=""} open{block=block $0 "\n"} /^\[       OK \] /{open=0}
         open && /^\[  FAILED  \] .*\(/{printf "%s", block; found=1; open=0} END{exit !found}' "$exe.log" ||
      grep -v "^\[  *OK  *\]\|^\[ RUN  *\]" "$exe.log" | tail -n 80
  fi
done
echo "windows tests: $(( $(date +%s) - built )) s"
cat "$summary"
[ ${#red[@]} -eq 0 ] || printf 'windows failure: %s\n' "${red[@]}"
exit $status
