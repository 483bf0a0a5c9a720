#!/usr/bin/env bash
# Gives the Wine prefix in WINEPREFIX the interface fonts every Windows
# desktop has (Segoe UI, Tahoma, Consolas, ...), as other names of the host's
# DejaVu faces, so the Windows build draws under Wine as it does on Windows
# and as the Linux build does. A bare prefix has none of them: Windows' font
# mapper then answers with the first family it knows (DejaVu Math TeX Gyre),
# in which Qt's line edits, spin boxes and editable combo boxes draw no text.
#   scripts/wine-fonts.sh [WINE]      (run after wineboot)
set -euo pipefail
wine=${1:-/usr/lib/wine/wine64}
: "${WINEPREFIX:?wine-fonts.sh needs WINEPREFIX}"
reg="$WINEPREFIX/drive_c/tessal-fonts.reg"
{
  printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
  for family in "Segoe UI" "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Arial"; do
    printf '"%s"="DejaVu Sans"\r\n' "$family"
  done
  for family in "Consolas" "Courier New"; do
    printf '"%s"="DejaVu Sans Mono"\r\n' "$family"
  done
} > "$reg"
"$wine" regedit /S 'C:\tessal-fonts.reg'
rm -f "$reg"
