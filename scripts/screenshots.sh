#!/usr/bin/env bash
# Builds, then writes the interface's screenshots for every edition into
# build/screenshots/<edition>/<window>-<state>.png (and <edition>-150/ on a
# 150 % screen), under a virtual X display.
# With --windows: the same pages from the Windows build, drawn by Qt's Windows
# platform under Wine, into build/screenshots/windows-<edition>/ (and
# windows-<edition>-150/ at 150 %); the Wine prefix gets the Windows interface
# fonts first (scripts/wine-fonts.sh). Every edition is drawn; the script
# fails when ui_screens failed for any of them.
# Each toast is also taken from the screen itself (screen-toast-*.png), and
# ui_screens fails when the screen shows none of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ "${1:-}" = --windows ]; then
  if [ -z "${TESSAL_WIN64_SDK:-}" ] && [ -d "../shared/win64-sdk" ]; then
    export TESSAL_WIN64_SDK="$(cd ../shared/win64-sdk && pwd)"
  fi
  TESSAL_WIN64_SDK_PREFIX=$(bash scripts/windows-sdk.sh | tail -n 1)
  cmake --preset windows -DTESSAL_WIN64_SDK_PREFIX="$TESSAL_WIN64_SDK_PREFIX" >/dev/null
  cmake --build --preset windows -j "${JOBS:-4}" --target ui_screens
  prefix=$(mktemp -d -t tessal-wine-screens.XXXXXX)
  trap 'WINEPREFIX="$prefix" timeout 20 /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" QT_QPA_PLATFORM=windows
  for edition in personal portable hipaa; do rm -rf "build/screenshots/windows-$edition"{,-150}; done
  timeout -k 10 1200 xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    timeout 120 /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || echo "wineboot did not finish; going on"
    bash scripts/wine-fonts.sh /usr/lib/wine/wine64 || echo "the Windows fonts could not be set up; fields may draw blank"
    status=0
    for edition in personal portable hipaa; do
      for scale in 1 1.5; do
        out="build/screenshots/windows-$edition"
        [ "$scale" = 1 ] || out="$out-150"
        # Wine hands a program no QT_ variable of the Linux side, only its
        # WINE-prefixed twin, under the plain name.
        TESSALHUB_EDITION="$edition" WINEQT_SCALE_FACTOR="$scale" \
          timeout -k 5 150 /usr/lib/wine/wine64 build/windows/tests/ui/ui_screens.exe "$out" ||
          { status=1; echo "${out##*/}: ui_screens failed (its problems are above)"; }
        echo "${out##*/}: $(ls "$out" 2>/dev/null | wc -l) screenshots in $out"
      done
    done
    exit $status
  '
  exit 0
fi

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target ui_screens
# Each edition at 100 %, then again on a 150 % screen (build/screenshots/<edition>-150/).
# ui_screens fails when a text does not fit its widget or a Qt warning is printed.
for edition in personal portable hipaa; do
  for scale in 1 1.5; do
    out="build/screenshots/$edition"
    [ "$scale" = 1 ] || out="$out-150"
    rm -rf "$out"
    TESSALHUB_EDITION="$edition" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" \
      xvfb-run -a -s "-screen 0 1920x1080x24" build/default/tests/ui/ui_screens "$out"
    echo "$edition at $scale: $(ls "$out" | wc -l) screenshots in $out"
  done
done
