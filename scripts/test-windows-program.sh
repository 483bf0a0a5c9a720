#!/usr/bin/env bash
# The real TessalHub.exe under Wine in a virtual X display, after the Windows
# test suite (scripts/test-windows.sh built build/windows). In one fresh Wine
# prefix it checks:
#   - the executable: GUI subsystem, version resource, icon, manifest;
#   - --install from a Downloads folder: the per-user copy and the Run value
#     in the Wine registry;
#   - --check prints its report;
#   - the installed copy starts and answers GET /state on 127.0.0.1 (the time
#     from its start to that first answer is printed);
#   - a secret saved through the settings code is stored protected by the
#     user's data protection and opens again;
#   - a second start shows "already running" and exits 1;
#   - the main window and the tray icon show (screenshot kept as
#     build/windows-program/screen.png);
#   - a key press sent to the X display reaches a hotkey while the program's
#     window is in front, and the action's log line appears;
#   - WM_CLOSE to its window, and on a second run the session's end, each end
#     it with exit code 0, the pace state written and the audit's "shutdown".
# Every Wine step has a time limit. Fails when any check fails.
#
#   scripts/test-windows-program.sh [--one-shots]
#
# With --one-shots only the checks that need no running program are made (the
# executable, --install with its Run value, --check), for a quick look.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
art="$root/build/windows-program"

one_shots=${TESSAL_PROGRAM_ONE_SHOTS:-}
[ "${1:-}" = --one-shots ] && { one_shots=1; shift; }
export TESSAL_PROGRAM_ONE_SHOTS=$one_shots
if [ "${1:-}" != --in-display ]; then
  if [ -z "${TESSAL_WIN64_SDK:-}" ] && [ -d "$root/../shared/win64-sdk" ]; then
    export TESSAL_WIN64_SDK="$root/../shared/win64-sdk"
  fi
  TESSAL_WIN64_SDK_PREFIX=$(bash scripts/windows-sdk.sh | tail -n 1)
  export TESSAL_WIN64_SDK_PREFIX
  cmake --preset windows -DTESSAL_WIN64_SDK_PREFIX="$TESSAL_WIN64_SDK_PREFIX" >/dev/null
  cmake --build --preset windows -j "${JOBS:-4}" --target tessalhub program_probe
  rm -rf "$art"
  mkdir -p "$art"
  exec timeout -k 10 420 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --in-display
fi

wine=/usr/lib/wine/wine64
exe="$root/build/windows/src/app/TessalHub.exe"
probe_exe="$root/build/windows/src/app/program_probe.exe"
prefix=$(mktemp -d -t tessal-wine-program.XXXXXX)
cleanup() {
  cp "$prefix"/drive_c/users/*/AppData/Local/TessalHub/logs/TessalHub.log "$art/" 2>/dev/null || true
  WINEPREFIX="$prefix" timeout 20 /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset QT_QPA_PLATFORM TESSALHUB_DATA_DIR TESSALHUB_EDITION TESSALHUB_TEST_RUNKEY

failures=0
check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what"
    failures=$((failures + 1))
  fi
}
has() { grep -qF -- "$2" <<<"$1"; }
w() { timeout -k 5 "$@"; }
winpath() { w 20 "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { w 20 "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
# A probe that fails or runs out of time prints what it got; the check that
# reads it fails, the script goes on to the next.
probe() { w "$1" "$wine" "$probe_exe" "${@:2}" 2>/dev/null | tr -d '\r' || true; }
# Waits up to $1 tenths of a second for a command to succeed.
within() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

w 120 "$wine" wineboot -i >/dev/null 2>&1 || echo "wineboot did not finish; going on"
# The interface fonts of a Windows desktop, so the screenshot shows filled fields.
w 30 bash scripts/wine-fonts.sh "$wine" >/dev/null 2>&1 || echo "the Windows fonts could not be set up; fields may draw blank"
# A debugger that ends at once: a crash ends the process (its first line stays
# in the program's output) instead of winedbg waiting until the time limit.
w 30 "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ \
  /d 'C:\windows\system32\cmd.exe /c exit' /f >/dev/null 2>&1 || true

echo "=== the executable"
info=$(probe 30 info "$(winpath "$exe")")
echo "$info" | sed 's/^/    /'
check "GUI subsystem" has "$info" "subsystem gui"
version=$(sed -n 's/^project(TessalHub VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
check "version resource $version" has "$info" "FileVersion $version"
check "icon with 8 sizes" has "$info" "icon images 8"
check "manifest: per-monitor DPI v2" has "$info" "manifest PerMonitorV2"
check "manifest: common controls 6" has "$info" "manifest Microsoft.Windows.Common-Controls"
check "manifest: asInvoker" has "$info" "manifest asInvoker"

echo "=== install from Downloads"
# A port of its own, so a copy running elsewhere on this machine is not asked.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
canary="canary-$RANDOM$RANDOM"
downloads=$(unixpath 'C:\users\Public\Downloads')
mkdir -p "$downloads"
cp "$exe" "$downloads/TessalHub.exe"
printf '[General]\r\nAutoInstall = off\r\n[Tessal]\r\nSyncPort = %s\r\n[Privacy]\r\nAuditTrail = on\r\n[Credentials]\r\nTestSite = %s\r\n' \
  "$port" "$canary" > "$downloads/TessalHub.ini"
install_out=$(w 60 "$wine" 'C:\users\Public\Downloads\TessalHub.exe' --install 2>&1 | tr -d '\r') && code=0 || code=$?
echo "$install_out" | sed 's/^/    /'
check "--install exits 0" test "$code" -eq 0
installed_win=$(sed -n 's/^installed: //p' <<<"$install_out")
installed=$(unixpath "$installed_win")
check "installed copy in AppData\\Local\\TessalHub\\app" test -f "$installed" -a "${installed_win%\\app\\TessalHub.exe}" != "$installed_win"
run_value=$(w 30 "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v TessalHub 2>/dev/null | tr -d '\r' || true)
echo "$run_value" | grep TessalHub | sed 's/^/    /' || true
check "Run value in the Wine registry" has "$run_value" "\"$installed_win\""
data=$(dirname "$(dirname "$installed")")
ini="$(dirname "$installed")/TessalHub.ini"
log="$data/logs/TessalHub.log"
pace="$(dirname "$data")/Orbell/state.json"

echo "=== --check"
check_out=$(w 90 "$wine" "$installed_win" --check 2>&1 | tr -d '\r') && code=0 || code=$?
echo "$check_out" | head -n 4 | sed 's/^/    /'
check "--check exits 0" test "$code" -eq 0
check "--check prints its report" has "$check_out" "Tessal Hub $version"
check "--check lists the hotkeys" has "$check_out" "hotkey result"

report() {
  cp "$log" "$art/TessalHub.log" 2>/dev/null || true
  echo "artifacts: $art (screen.png, TessalHub.log)"
  if [ "$failures" -gt 0 ]; then
    echo "windows program checks: $failures failed"
    exit 1
  fi
  echo "windows program checks: all passed"
  exit 0
}
[ -n "$one_shots" ] && report

echo "=== the installed copy starts"
state_answers() { curl -s --max-time 1 -o /dev/null "http://127.0.0.1:$port/state"; }
start_program() {
  started_ns=$(date +%s%N)
  w 240 "$wine" "$installed_win" > "$art/program-$1.out" 2>&1 &
  program_pid=$!
}
start_program first
if within 600 state_answers; then
  answered_ns=$(date +%s%N)
  echo "    first GET /state answer $(( (answered_ns - started_ns) / 1000000 )) ms after the start"
  check "GET /state answers on 127.0.0.1:$port" true
else
  check "GET /state answers on 127.0.0.1:$port" false
fi
state=$(curl -s --max-time 2 "http://127.0.0.1:$port/state" || true)
check "the state is JSON" has "$state" "{"

echo "=== the secret setting"
stored=$(sed -n 's/^testsite *= *//Ip' "$ini" | tr -d '\r')
echo "    stored as ${stored:0:24}..."
check "the clear secret is gone from the file" bash -c '! grep -qF -- "$1" "$2"' _ "$canary" "$ini"
check "stored protected" has "$stored" "protected:"
opened=$(probe 30 unprotect "${stored#protected:}")
check "the user's data protection opens it" test "$opened" = "clear $canary"

echo "=== a second start"
w 60 "$wine" "$installed_win" > "$art/program-second.out" 2>&1 &
second_pid=$!
box=$(probe 40 box "Tessal Hub" 30)
echo "$box" | sed 's/^/    /'
check "it says so" has "$box" "Tessal Hub is already running (check the system tray)."
wait "$second_pid" && code=0 || code=$?
check "the second start exits 1" test "$code" -eq 1

echo "=== window, tray, screenshot"
main_window() { xdotool search --onlyvisible --name '^Tessal Hub$' 2>/dev/null | head -n 1 || true; }
within 100 test -n "$(main_window)" || true
window=$(main_window)
check "the main window shows" test -n "$window"
check "the tray icon shows (no \"no system tray\" line)" bash -c '! grep -qF "no system tray" "$1"' _ "$log"
sleep 2
import -window root "$art/screen.png" 2>/dev/null || true
check "screenshot of the virtual screen" test -s "$art/screen.png"

echo "=== a hotkey from the X display"
if [ -n "$window" ]; then
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
  sleep 0.5
  before=$(grep -c "F12 -> " "$log" 2>/dev/null || true)
  xdotool key F12 || true
  routed() { [ "$(grep -c "F12 -> " "$log" 2>/dev/null || true)" -gt "$before" ]; }
  within 100 routed && ok=0 || ok=1
  grep "F12 -> " "$log" | tail -n 1 | sed 's/^/    /' || true
  check "F12 pressed on the X display ran its action" test "$ok" -eq 0
else
  check "F12 pressed on the X display ran its action" false
fi

audit_shutdowns() { cat "$data"/audit/audit-*.jsonl 2>/dev/null | grep -c '"event": *"shutdown"' || true; }

echo "=== WM_CLOSE to its window"
rm -f "$pace"
probe 20 close TessalHub.Session | sed 's/^/    /'
wait "$program_pid" && code=0 || code=$?
check "exits 0" test "$code" -eq 0
check "pace state written" test -s "$pace"
check "audit shutdown" test "$(audit_shutdowns)" -eq 1
check "log: asked to close" grep -qF "app: asked to close by another program" "$log"

echo "=== the session's end"
start_program second
within 600 state_answers || true
rm -f "$pace"
ended=$(probe 60 end-session TessalHub.Session)
echo "$ended" | sed 's/^/    /'
wait "$program_pid" && code=0 || code=$?
check "sign-out is not vetoed" has "$ended" "query answered yes"
check "exits 0 by itself" has "$ended" "process exited 0"
check "pace state written" test -s "$pace"
check "audit shutdown" test "$(audit_shutdowns)" -eq 2
check "log: the session is ending" grep -qF "app: the Windows session is ending" "$log"
check "the protected secret opened on the next start" bash -c '! grep -q "TestSite.*cannot be opened" "$1"' _ "$log"

report
