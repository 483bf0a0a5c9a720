#!/usr/bin/env bash
# The real TessalHub.exe under Wine in a virtual X display, after the Windows
# test suite (scripts/test-windows.sh built build/windows). In one fresh Wine
# prefix it checks:
#   - the executable: GUI subsystem, version resource, icon, manifest, and
#     no folder of the machine that built it in its text;
#   - --install from a Downloads folder: the per-user copy and the Run value
#     in the Wine registry;
#   - --check prints its report;
#   - the installed copy starts and answers GET /state on 127.0.0.1 (the time
#     from its start to that first answer is printed);
#   - the secrets of the downloaded settings file are stored protected by the
#     user's data protection in the installed one (saved there by --install
#     through the settings code), the download is left as it came, and the
#     next start opens them (--check: the API key "key set");
#   - a second start shows "already running" and exits 1;
#   - the start's toast shows on the screen, its pixels read off the X
#     display (kept as build/windows-program/toast.png);
#   - the main window and the tray icon show (screenshot kept as
#     build/windows-program/screen.png);
#   - with two key-logging windows standing in for the editor and the PACS
#     (program_probe under their process names), the dictation keys pressed on
#     the X display reach them: F15 gives the editor F12, F13 Shift+Tab,
#     Ctrl+F12 the editor F12 and then the PACS its next-case chord, Alt+F16
#     (the record key bound with Alt) the editor a plain F4, and F12 with
#     another program's window in front (Wine's notepad) reaches the editor;
#     with a second editor in front the keys go to it and not to the first of
#     the list, an editor answering F12 with a "Sign anyway?" box (at once,
#     600 ms later, or as a WinForms-class form of its own) leaves the PACS on
#     its study, and Caps Lock pressed twice quickly gives the editor two Tabs;
#     with a window the editor owns in front (WinForms' class) F15 sends
#     nothing; the site password key pressed on a login page that loses the
#     front to the viewer before Ctrl and Shift come up types nothing anywhere;
#   - a registered chord pressed in a focused hotkey field of the Settings page
#     is captured (saved from there into the settings file) and runs nothing;
#   - WM_CLOSE to its window ends it with exit code 0, the pace state written
#     and the audit's "shutdown"; on a second run the session's end, after
#     which the process is ended at once as Windows ends it, finds both
#     written all the same (the end message sent, as Windows sends it, to
#     every top-level window of the process, and answered well under 5 s).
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
  cmake --preset windows -DTESSAL_WIN64_SDK_PREFIX="$TESSAL_WIN64_SDK_PREFIX" -DTESSAL_QUICK_BUILD="${TESSAL_QUICK_BUILD:-OFF}" >/dev/null
  cmake --build --preset windows -j "${JOBS:-4}" --target tessalhub program_probe
  rm -rf "$art"
  mkdir -p "$art"
  # -noreset: the key map set below would go with the server's reset when its
  # last client leaves.
  exec timeout -k 10 420 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" --in-display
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
# The names Wine's file trace shows opened or looked for, as Windows paths.
file_names() {
  sed -n 's/.*\(NtCreateFile\|NtOpenFile\|NtQueryAttributesFile\|NtQueryFullAttributesFile\).*L"\\\\??\\\\\([^"]*\)".*/\2/p' "$1" |
    sed 's/\\\\/\\/g'
}
w() { timeout -k 5 "$@"; }
winpath() { w 20 "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
unixpath() { w 20 "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
# A probe that fails or runs out of time prints what it got; the check that
# reads it fails, the script goes on to the next.
probe() { w "$1" "$wine" "$probe_exe" "${@:2}" 2>/dev/null | tr -d '\r' || true; }
# Waits up to $1 tenths of a second for a command to succeed (by the clock: a
# slow command does not stretch the wait).
within() {
  local end=$((${EPOCHREALTIME//[.,]/} + $1 * 100000))
  shift
  until "$@"; do
    [ "${EPOCHREALTIME//[.,]/}" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# Xvfb's key map gives the keycodes of F13-F24 to launcher keys; the dictation
# keys need their own names there (set before Wine reads the map).
xkbcomp -xkb "$DISPLAY" - 2>/dev/null | sed -E '/^ *key <FK(1[3-9]|2[0-4])> /d; /^ *name\[group1\]/a\
    key <FK13> { [ F13 ] }; key <FK14> { [ F14 ] }; key <FK15> { [ F15 ] }; key <FK16> { [ F16 ] };\
    key <FK17> { [ F17 ] }; key <FK18> { [ F18 ] }; key <FK19> { [ F19 ] }; key <FK20> { [ F20 ] };\
    key <FK21> { [ F21 ] }; key <FK22> { [ F22 ] }; key <FK23> { [ F23 ] }; key <FK24> { [ F24 ] };' |
  xkbcomp -w 0 - "$DISPLAY" 2>/dev/null || echo "F13-F24 could not be put on the key map; their checks will fail"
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
# Neither the checkout's folder nor the build's, in any text the file holds.
check "names no folder of the machine that built it" \
  bash -c '! { strings -a "$1"; strings -a -e l "$1"; } | grep -qF -e "$2" -e "$3"' _ "$exe" "$root" "$(realpath "$root")"

echo "=== install from Downloads"
# A port of its own, so a copy running elsewhere on this machine is not asked.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
canary="canary-$RANDOM$RANDOM"
key_canary="key-canary-$RANDOM$RANDOM"
downloads=$(unixpath 'C:\users\Public\Downloads')
mkdir -p "$downloads"
cp "$exe" "$downloads/TessalHub.exe"
printf '[General]\r\nAutoInstall = off\r\n[Hotkeys]\r\nPsRecordToggle = Alt+F16\r\n[Tessal]\r\nSyncPort = %s\r\n[Privacy]\r\nAuditTrail = on\r\n[Gemini]\r\nApiKey = %s\r\n[Credentials]\r\nTestSite = %s\r\n[Sites]\r\nNames = TestSite\r\n' \
  "$port" "$key_canary" "$canary" > "$downloads/TessalHub.ini"
cp "$downloads/TessalHub.ini" "$art/downloaded.ini"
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

echo "=== the secrets, saved by the install through the settings code"
# Protected for the user in the installed file, opened by the user's data
# protection; the downloaded file keeps them as it came.
stored=$(sed -n 's/^testsite *= *//Ip' "$ini" | tr -d '\r')
stored_key=$(sed -n 's/^apikey *= *//Ip' "$ini" | tr -d '\r')
echo "    stored as ${stored:0:24}... and ${stored_key:0:24}..."
check "the clear secrets are gone from the installed file" \
  bash -c '! grep -qF -- "$1" "$3" && ! grep -qF -- "$2" "$3"' _ "$canary" "$key_canary" "$ini"
check "stored protected (the site password)" has "$stored" "protected:"
check "stored protected (the API key)" has "$stored_key" "protected:"
opened=$(probe 30 unprotect "${stored#protected:}")
check "the user's data protection opens it" test "$opened" = "clear $canary"
check "the downloaded file is left as it came" cmp -s "$downloads/TessalHub.ini" "$art/downloaded.ini"
check "the install says the download still holds a secret in clear" \
  grep -qF "the downloaded TessalHub.ini still holds a secret in clear" "$log"

echo "=== --check"
check_out=$(w 90 "$wine" "$installed_win" --check 2>&1 | tr -d '\r') && code=0 || code=$?
# A here-string, not a pipe from echo: head stops reading after four lines,
# and a writer still writing then dies of the broken pipe, failing the run.
head -n 4 <<<"$check_out" | sed 's/^/    /'
check "--check exits 0" test "$code" -eq 0
check "--check prints its report" has "$check_out" "Tessal Hub $version"
check "--check lists the hotkeys" has "$check_out" "hotkey result"
# Where the report engine ships, its key is a secret the next start must open:
# "key set" is the protected value read back ("NO API KEY" when it could not be).
if has "$check_out" "  gemini"; then
  grep -F "  gemini" <<<"$check_out" | sed 's/^/    /'
  check "--check opens the protected API key" has "$check_out" "key set"
fi

echo "=== what a start reads"
# Wine's file trace of a start: every file it opens or looks for lies in its
# own folder, the data folder, the system's folders or the dictation program's
# and the pace timer's own files, never under the folder the toolkit was built
# in (any user can create a folder on drive C:). Made for --check here and for
# the second start of the program below. Left out: the system's fonts as Wine
# maps them, and the toolkit's own lookup of QtProject\qtlogging.ini in the
# user's and the machine's settings folders, which it has no switch for.
app_win=${installed_win%\\TessalHub.exe}
data_win=${app_win%\\app}
local_win=${data_win%\\TessalHub}
# The folder the toolkit was built in, as the executable names it (Qt's prefix
# and OpenSSL's folders lie under it); a path without a drive is on drive C:.
toolkit=$(strings -n 8 "$exe" | sed -n 's/^qt_prfxpath=//p' | head -n 1)
toolkit_win=${toolkit//\//\\}
toolkit_win=${toolkit_win:-no toolkit folder named}
check_start_reads() {  # check_start_reads <trace file> <what started>
  local names="${1%.*}-files.txt" outside
  file_names "$1" | sort -u > "$names"
  outside=$(grep -viF -e "$app_win" -e "$data_win" -e "$local_win\\Nuance\\" \
      -e 'C:\Nuance\Agfa\' -e "$local_win\\Orbell" "$names" |
    grep -viE '^(c:\\windows\\|z:\\usr\\share\\(wine|fonts)\\|pipe\\|mailslot\\|nul$|con(in|out)\$$)' |
    grep -vixF -e "$local_win\\QtProject\\qtlogging.ini" -e 'C:\ProgramData\QtProject\qtlogging.ini' |
    grep -vixF "$(winpath "$root")\\" || true)
  echo "    $2: $(wc -l < "$names") files opened or looked for (${names#"$root"/})"
  [ -z "$outside" ] || sed 's/^/    outside: /' <<<"$outside"
  check "$2 reads nothing outside its own folder, the data folder and the system's" test -z "$outside"
  check "$2 looks for nothing under the toolkit's build folder ($toolkit_win)" \
    bash -c '! grep -iF -- "$2" "$1"' _ "$names" "$toolkit_win"
}
WINEDEBUG=+file w 90 "$wine" "$installed_win" --check >/dev/null 2>"$art/check-trace.txt" || true
check_start_reads "$art/check-trace.txt" "--check"

report() {
  cp "$log" "$art/TessalHub.log" 2>/dev/null || true
  echo "artifacts: $art (screen.png, toast.png, settings.png, TessalHub.log)"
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

echo "=== the start's toast on the screen"
# Its pixels on the X display, bottom right below the main window: a toast the
# desktop cannot show leaves the screen as it was. Ready when a third of the
# place is the toast's panel colour and some pixels are its text's.
toast_shows() {
  import -window root -crop 400x124+880+900 +repage "$art/toast.png" 2>/dev/null || return 1
  convert "$art/toast.png" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
near = lambda p, c, most: all(abs(a - b) <= most for a, b in zip(p, c))
pixels = [data[i:i + 3] for i in range(0, len(data) - 2, 3)]
panel = sum(near(p, (17, 24, 39), 10) for p in pixels)
ink = sum(near(p, (229, 231, 235), 60) or near(p, (148, 163, 184), 40) for p in pixels)
sys.exit(0 if pixels and panel * 3 >= len(pixels) and ink >= 20 else 1)'
}
check "the start's toast shows on the screen (toast.png)" within 80 toast_shows

echo "=== the secret setting after the first start"
stored=$(sed -n 's/^testsite *= *//Ip' "$ini" | tr -d '\r')
check "the clear secret is still gone from the file" bash -c '! grep -qF -- "$1" "$2"' _ "$canary" "$ini"
check "still stored protected" has "$stored" "protected:"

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

echo "=== dictation keys from the X display"
# The editor and the PACS are found by their process names: key loggers under
# those names, captioned as the real programs are, note every key they get.
keys="$prefix/drive_c/keys"
mkdir -p "$keys"
cp "$probe_exe" "$keys/nuance.powerscribe360.exe"
cp "$probe_exe" "$keys/SectraWorkstation.exe"
: > "$keys/editor.txt"
: > "$keys/pacs.txt"
shows() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
both_show() { shows "PowerScribe 360" && shows "Sectra Workstation"; }
# One after the other: the second goes beside the first.
w 150 "$wine" "$keys/SectraWorkstation.exe" keylog "Sectra Workstation" 140 'C:\keys\pacs.txt' >/dev/null 2>&1 &
pacs_pid=$!
within 300 shows "Sectra Workstation" || true
w 150 "$wine" "$keys/nuance.powerscribe360.exe" keylog "PowerScribe 360" 140 'C:\keys\editor.txt' >/dev/null 2>&1 &
editor_pid=$!
within 300 both_show || true
check "the key loggers show" both_show
# Without a window manager the X focus stays where it is put: on the program's
# window, whose X connection hands every key press to Wine.
focus_program() {
  [ -n "$window" ] && { xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"; } || true
  sleep 0.5
}
focus_program
lines() { wc -l < "$1"; }
# The chords a logger got after its first $2 lines, on one line.
heard() { tail -n +"$(($2 + 1))" "$1" | cut -d' ' -f2- | paste -sd' ' -; }
# The time a logger noted for its first key after its first $2 lines.
# (sed reads the file itself: a head ending early would break the pipe of a
# writer before it, which pipefail turns into a failed run.)
heard_at() { sed -n "$(($2 + 1)){p;q}" "$1" | cut -d' ' -f1; }
# key_check "what" <route key> <editor's keys> <PACS's keys> <xdotool words...>
# Presses the chord, waits up to 4 s for the route's log line and as many keys
# as expected, then a moment more for a stray one, and compares what each
# logger got. editor_before and pacs_before stay set for heard_at.
key_check() {
  local what=$1 route=$2 want_editor=$3 want_pacs=$4
  shift 4
  editor_before=$(lines "$keys/editor.txt")
  pacs_before=$(lines "$keys/pacs.txt")
  local routes_before
  routes_before=$(grep -cF ": $route -> " "$log" 2>/dev/null || true)
  xdotool "$@" || true
  arrived() {
    [ $(($(lines "$keys/editor.txt") - editor_before)) -ge $(wc -w <<<"$want_editor") ] &&
      [ $(($(lines "$keys/pacs.txt") - pacs_before)) -ge $(wc -w <<<"$want_pacs") ] &&
      [ "$(grep -cF ": $route -> " "$log" 2>/dev/null || true)" -gt "$routes_before" ]
  }
  within 40 arrived || true
  sleep 0.3
  local got_editor got_pacs
  got_editor=$(heard "$keys/editor.txt" "$editor_before")
  got_pacs=$(heard "$keys/pacs.txt" "$pacs_before")
  grep -F ": $route -> " "$log" | tail -n +"$((routes_before + 1))" | sed 's/^/    /' || true
  echo "    the editor got: ${got_editor:-nothing}; the PACS got: ${got_pacs:-nothing}"
  check "$what" test "$got_editor|$got_pacs" = "$want_editor|$want_pacs"
}
key_check "F15 signs: the editor gets F12" F15 "F12" "" key F15
key_check "F13: the editor gets Shift+Tab" F13 "Shift+Tab" "" key F13
key_check "Ctrl+F12 signs and advances: F12 to the editor, Ctrl+Numpad0 to the PACS" Ctrl+F12 "F12" "Ctrl+Numpad0" \
  keydown ctrl key F12 keyup ctrl
signed=$(heard_at "$keys/editor.txt" "$editor_before")
advanced=$(heard_at "$keys/pacs.txt" "$pacs_before")
check "the PACS advanced after the editor signed" test "${signed:-0}" -gt 0 -a "${advanced:-0}" -gt "${signed:-0}"
# The record key is bound to Alt+F16: the Alt the user still holds a moment
# after it must not merge into the F4 (Alt+F4 would close the editor).
key_check "Alt+F16 records: the editor gets F4, never Alt+F4" F16 "F4" "" keydown alt key F16 sleep 0.5 keyup alt
echo "=== a registered chord in a focused hotkey field"
# Positions in the main window, read off its screenshot at its default size:
# the Settings button of the rail, the Forward and Forward alias fields at the
# top of the page, and Save.
settings_button="74 267" forward_field="550 464" alias_field="550 709" save_button="1129 82"
click() { xdotool mousemove --window "$window" $1 click 1 2>/dev/null || true; sleep 0.4; }
if [ -n "$window" ]; then
  focus_program
  click "$settings_button"
  sleep 1
  # Forward's Backtick is cleared first, so the form can be saved with it on
  # the alias; until saved, Backtick stays registered for Forward.
  click "$forward_field"
  xdotool key BackSpace
  click "$alias_field"
  log_before=$(lines "$log")
  editor_before=$(lines "$keys/editor.txt")
  xdotool key grave
  sleep 2
  import -window root "$art/settings.png" 2>/dev/null || true
  ran=$(tail -n +"$((log_before + 1))" "$log" | grep -F ": forward: " || true)
  got_editor=$(heard "$keys/editor.txt" "$editor_before")
  echo "$ran" | sed '/^$/d; s/^/    log: /'
  echo "    the editor got: ${got_editor:-nothing} (screenshot: settings.png)"
  check "Backtick in the field ran no send" test -z "$ran$got_editor"
  click "$save_button"
  within 50 grep -qiE '^ *ForwardAlias *= *Backtick' "$ini" || true
  grep -iE '^ *(Forward|ForwardAlias) *=' "$ini" | tr -d '\r' | sed 's/^/    saved: /' || true
  check "the field captured Backtick" grep -qiE '^ *ForwardAlias *= *Backtick' "$ini"
else
  check "Backtick in the field ran no send" false
  check "the field captured Backtick" false
fi
echo "=== F12 with another program in front"
# A key bound only inside the program's own windows would pass with them in
# front: F12 is pressed with another program's window in front, Wine's notepad.
w 150 "$wine" notepad >/dev/null 2>&1 &
notepad_pid=$!
notepad_window() { xdotool search --onlyvisible --name 'Notepad$' 2>/dev/null | head -n 1 || true; }
within 100 test -n "$(notepad_window)" || true
notepad=$(notepad_window)
if [ -n "$notepad" ]; then
  { xdotool windowfocus --sync "$notepad" 2>/dev/null || xdotool windowfocus "$notepad"; } || true
  sleep 0.5
  front=$(probe 20 foreground)
  echo "    $front"
  check "notepad is in front" has "$front" "Notepad"
  key_check "F12 with notepad in front reaches the editor" F12 "F12" "" key F12
else
  check "F12 with notepad in front reaches the editor (notepad did not show)" false
fi
kill "$notepad_pid" 2>/dev/null || true
wait "$notepad_pid" 2>/dev/null || true
within 50 test -z "$(notepad_window)" || true

echo "=== two editors, the second in front"
# PowerScribe One's logger starts in front of PowerScribe 360's: the keys go to
# the editor the user is in, not to the first of the list.
cp "$probe_exe" "$keys/nuance.psone.exe"
: > "$keys/editor2.txt"
w 150 "$wine" "$keys/nuance.psone.exe" keylog "PowerScribe One" 60 'C:\keys\editor2.txt' >/dev/null 2>&1 &
editor2_pid=$!
within 100 shows "PowerScribe One" || true
second=$(xdotool search --onlyvisible --name '^PowerScribe One$' 2>/dev/null | head -n 1 || true)
if [ -n "$second" ]; then
  { xdotool windowfocus --sync "$second" 2>/dev/null || xdotool windowfocus "$second"; } || true
  sleep 0.5
  echo "    $(probe 20 foreground)"
  key_check "F15 with PowerScribe One in front: PowerScribe 360 gets nothing" F15 "" "" key F15
  key_check "Ctrl+F12 with PowerScribe One in front: PowerScribe 360 gets nothing" Ctrl+F12 "" "Ctrl+Numpad0" \
    keydown ctrl key F12 keyup ctrl
  got_second=$(heard "$keys/editor2.txt" 0)
  echo "    PowerScribe One got: ${got_second:-nothing}"
  check "PowerScribe One, in front, signed twice" test "$got_second" = "F12 F12"
else
  check "PowerScribe One's logger shows" false
fi
kill "$editor2_pid" 2>/dev/null || true
wait "$editor2_pid" 2>/dev/null || true
# Ending the wrapper can leave the Windows process running, and until its
# window is gone PowerScribe One is still the editor last worked in: the next
# keys would rightly go to it.
w 20 "$wine" taskkill /f /im nuance.psone.exe >/dev/null 2>&1 || true
within 50 bash -c '! xdotool search --name "^PowerScribe One\$" >/dev/null 2>&1' || true

echo "=== Caps Lock pressed twice quickly"
# The user's own double tap is two presses, not one press and the lock
# state's sync: the editor gets two Tabs.
focus_program
key_check "Caps Lock twice: the editor gets two Tabs" CapsLock "Tab Tab" "" key Caps_Lock sleep 0.1 key Caps_Lock

echo "=== the sign-off answered with a box"
# An editor whose report cannot be signed yet answers F12 with "Sign anyway?":
# the viewer must stay on the study, whether the box comes at once, 600 ms
# later as a server's refusal does, or as a form of the editor's own.
editor_answering() {
  kill "$editor_pid" 2>/dev/null || true
  wait "$editor_pid" 2>/dev/null || true
  within 50 bash -c '! xdotool search --onlyvisible --name "^PowerScribe 360\$" >/dev/null 2>&1' || true
  w 150 "$wine" "$keys/nuance.powerscribe360.exe" keylog "PowerScribe 360" 60 'C:\keys\editor.txt' "$1" \
    >/dev/null 2>&1 &
  editor_pid=$!
  within 100 shows "PowerScribe 360" || true
  focus_program
}
editor_answering unsignable
key_check "Ctrl+F12 answered with a box: the editor gets F12, the PACS nothing" Ctrl+F12 "F12" "" \
  keydown ctrl key F12 keyup ctrl
check "log: not signed, the advance skipped" grep -qF "Not signed; Sectra advance skipped" "$log"
editor_answering late-box
key_check "Ctrl+F12 answered with a box 600 ms later: the PACS gets nothing" Ctrl+F12 "F12" "" \
  keydown ctrl key F12 keyup ctrl
editor_answering form
key_check "Ctrl+F12 answered with a WinForms form of the editor's: the PACS gets nothing" Ctrl+F12 "F12" "" \
  keydown ctrl key F12 keyup ctrl

echo "=== a window of PowerScribe's own over its report"
# PowerScribe's spelling window (WinForms' class, owned by its report window)
# is up and in front: F15 sends nothing, to the report or to that window.
kill "$editor_pid" 2>/dev/null || true
wait "$editor_pid" 2>/dev/null || true
within 50 bash -c '! xdotool search --onlyvisible --name "^PowerScribe 360\$" >/dev/null 2>&1' || true
w 150 "$wine" "$keys/nuance.powerscribe360.exe" keylog "PowerScribe 360" 60 'C:\keys\editor.txt' owned \
  >/dev/null 2>&1 &
editor_pid=$!
within 100 shows "Spelling" || true
check "PowerScribe's own window shows" shows "Spelling"
echo "    $(probe 20 foreground)"
key_check "F15 with PowerScribe's own window up: nothing is sent" F15 "" "" key F15
check "the user is told PowerScribe shows a dialog" \
  grep -qF "PowerScribe shows a dialog; close it and press again" "$log"

echo "=== the site password with another window taking the front"
# The password key pressed on a login page; the viewer comes to the front
# while Ctrl and Shift are still down: neither gets the password nor its Enter.
cp "$probe_exe" "$keys/login.exe"
: > "$keys/login.txt"
w 150 "$wine" "$keys/login.exe" keylog "Site Login" 60 'C:\keys\login.txt' "yield:Sectra Workstation" \
  >/dev/null 2>&1 &
login_pid=$!
within 100 shows "Site Login" || true
login_window=$(xdotool search --onlyvisible --name '^Site Login$' 2>/dev/null | head -n 1 || true)
if [ -n "$login_window" ]; then
  { xdotool windowfocus --sync "$login_window" 2>/dev/null || xdotool windowfocus "$login_window"; } || true
  sleep 0.5
  echo "    $(probe 20 foreground)"
  pacs_before=$(lines "$keys/pacs.txt")
  login_before=$(lines "$keys/login.txt")
  routes_before=$(grep -cF ": Ctrl+Shift+1 -> " "$log" 2>/dev/null || true)
  # The login page hands the front to the viewer 150 ms after Ctrl and Shift went down.
  xdotool keydown ctrl keydown shift key 1 sleep 0.6 keyup shift keyup ctrl || true
  within 40 bash -c '[ "$(grep -cF ": Ctrl+Shift+1 -> " "$1" 2>/dev/null || true)" -gt "$2" ]' _ "$log" "$routes_before" || true
  sleep 0.5
  echo "    then: $(probe 20 foreground)"
  grep -F ": Ctrl+Shift+1 -> " "$log" | tail -n +"$((routes_before + 1))" | sed 's/^/    /' || true
  got_pacs=$(heard "$keys/pacs.txt" "$pacs_before")
  got_login=$(heard "$keys/login.txt" "$login_before")
  echo "    the viewer got: ${got_pacs:-nothing}; the login page got: ${got_login:-nothing}"
  check "the password went nowhere once the login page lost the front" test -z "$got_pacs$got_login"
  check "the user is told" grep -qF "The login page lost the front; key not sent" "$log"
else
  check "the login page's logger shows" false
fi
kill "$login_pid" 2>/dev/null || true
wait "$login_pid" 2>/dev/null || true

kill "$editor_pid" "$pacs_pid" 2>/dev/null || true
wait "$editor_pid" "$pacs_pid" 2>/dev/null || true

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
# This start runs under Wine's file trace (its output file holds the trace).
WINEDEBUG=+file start_program second
within 600 state_answers || true
rm -f "$pace"
ended=$(probe 60 end-session TessalHub.Session)
echo "$ended" | sed 's/^/    /'
wait "$program_pid" && code=0 || code=$?
check "sign-out is not vetoed" has "$ended" "query answered yes"
check "the end message is answered" has "$ended" "end answered in"
# Every top-level window of the process hears it, the toolkit's own among
# them; Windows' limit for the whole answer is 5 s.
end_ms=$(sed -n 's/^end answered in \([0-9]*\) ms.*/\1/p' <<<"$ended")
check "the whole sign-out is answered within 2.5 s (${end_ms:-?} ms)" test "${end_ms:-99999}" -lt 2500
check "pace state written" test -s "$pace"
check "audit shutdown" test "$(audit_shutdowns)" -eq 2
check "log: the session is ending" grep -qF "app: the Windows session is ending" "$log"
check "the protected secret opened on the next start" bash -c '! grep -q "TestSite.*cannot be opened" "$1"' _ "$log"
check_start_reads "$art/program-second.out" "a start of the program"

report
