#!/usr/bin/env bash
# Puts the stand-in UI Automation server (tessal_uia_stand_in.dll, built with
# platform_win32_tests) in the place of the system's CUIAutomation and
# CUIAutomation8 in the Wine prefix WINEPREFIX, and takes it out again with
# the prefix's own entries put back:
#
#   scripts/uia-stand-in.sh register DLL
#   scripts/uia-stand-in.sh unregister
#
# Each class is registered per user (HKCU\Software\Classes, where Windows
# looks first) and in the prefix's machine classes too: Wine 8's COM reads
# HKLM\Software\Classes alone, and a class registered per user only answers
# REGDB_E_CLASSNOTREG there. Nothing leaves the prefix.
set -euo pipefail
wine=${WINE:-/usr/lib/wine/wine64}
: "${WINEPREFIX:?the Wine prefix to register in}"
state="$WINEPREFIX/tessal-uia-stand-in"
classes=("{ff48dba4-60ef-4201-aa87-54103eef594e}" "{e22ad333-b25f-460c-83d0-0581107395c9}")
roots=(HKEY_CURRENT_USER HKEY_LOCAL_MACHINE)

reg_file() {
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  cat
}

case "${1:-}" in
  register)
    dll=${2:?the stand-in DLL}
    [ -f "$dll" ] || { echo "no stand-in server at $dll"; exit 1; }
    mkdir -p "$state"
    # The prefix's own entries (a Wine with a client of its own has them), to put back.
    for root in "${roots[@]}"; do
      for class in "${classes[@]}"; do
        key="$root\\Software\\Classes\\CLSID\\$class"
        saved="$state/$(echo "${root}_$class" | tr -d '{}').reg"
        "$wine" reg export "$key" "$saved" /y >/dev/null 2>&1 || rm -f "$saved"
      done
    done
    path="Z:${dll//\//\\\\}"
    for root in "${roots[@]}"; do
      for class in "${classes[@]}"; do
        printf '[-%s\\Software\\Classes\\CLSID\\%s]\r\n' "$root" "$class"
        printf '[%s\\Software\\Classes\\CLSID\\%s\\InprocServer32]\r\n@="%s"\r\n"ThreadingModel"="Both"\r\n\r\n' \
          "$root" "$class" "$path"
      done
    done | reg_file > "$state/register.reg"
    "$wine" reg import "$state/register.reg" >/dev/null 2>&1
    ;;
  unregister)
    [ -d "$state" ] || exit 0
    for root in "${roots[@]}"; do
      for class in "${classes[@]}"; do
        printf '[-%s\\Software\\Classes\\CLSID\\%s]\r\n\r\n' "$root" "$class"
      done
    done | reg_file > "$state/unregister.reg"
    "$wine" reg import "$state/unregister.reg" >/dev/null 2>&1
    for saved in "$state"/*_*.reg; do
      [ -f "$saved" ] && "$wine" reg import "$saved" >/dev/null 2>&1
    done
    rm -rf "$state"
    ;;
  *)
    echo "usage: $0 register DLL | unregister" >&2
    exit 2
    ;;
esac
