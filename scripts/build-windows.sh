#!/usr/bin/env bash
# One command for the Windows release files:
#   dist/TessalHub.exe                the program (stripped)
#   dist/TessalHub-<version>.zip      TessalHub-<version>/TessalHub.exe inside
#   dist/<manifest>.json              the update manifest for the zip:
#                                     hub-latest-personal.json (personal) or
#                                     hub-latest.json (hipaa); none for portable
# The manifest still needs its signature (<manifest>.json.sig), made by the
# holder of the release keys with the command in the README.
#
# TESSAL_EDITION picks the edition (personal by default, portable, hipaa);
# TESSAL_WIN64_SDK names a ready toolkit as for scripts/windows-sdk.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
edition=${TESSAL_EDITION:-personal}
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 4 ] && jobs=4

bash scripts/install-deps.sh
if [ -z "${TESSAL_WIN64_SDK:-}" ] && [ -d "$root/../shared/win64-sdk" ]; then
  export TESSAL_WIN64_SDK="$root/../shared/win64-sdk"
fi
TESSAL_WIN64_SDK_PREFIX=$(bash scripts/windows-sdk.sh | tail -n 1)
export TESSAL_WIN64_SDK_PREFIX

cmake --preset windows -DTESSAL_WIN64_SDK_PREFIX="$TESSAL_WIN64_SDK_PREFIX" -DTESSAL_QUICK_BUILD="${TESSAL_QUICK_BUILD:-OFF}" -DTESSAL_EDITION="$edition" >/dev/null
cmake --build --preset windows -j "$jobs" --target tessalhub

version=$(sed -n 's/^project(TessalHub VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
folder="TessalHub-$version"
dist="$root/dist"
rm -rf "$dist"
mkdir -p "$dist/stage/$folder"
x86_64-w64-mingw32-strip -o "$dist/TessalHub.exe" build/windows/src/app/TessalHub.exe

# The same sources give the same zip: fixed member time (the last commit's),
# no extra attributes.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
cp "$dist/TessalHub.exe" "$dist/stage/$folder/TessalHub.exe"
touch -d "@$stamp" "$dist/stage/$folder" "$dist/stage/$folder/TessalHub.exe"
zip_name="$folder.zip"
(cd "$dist/stage" && TZ=UTC zip -q -X -9 -r "$dist/$zip_name" "$folder")
rm -rf "$dist/stage"

sha() { sha256sum "$1" | cut -d' ' -f1; }
case "$edition" in
  personal) manifest=hub-latest-personal.json; url=$zip_name ;;
  hipaa) manifest=hub-latest.json; url="$(sed -n 's/.*SITE_URL\[\] = u"\(.*\)";/\1/p' src/core/site.h)/downloads/$zip_name" ;;
  *) manifest= ;;
esac
if [ -n "$manifest" ]; then
  printf '{"schema": 1, "product": "TessalHub", "edition": "%s", "version": "%s", "url": "%s", "sha256": "%s", "exeSha256": "%s", "size": %s, "exe": "%s"}\n' \
    "$edition" "$version" "$url" "$(sha "$dist/$zip_name")" "$(sha "$dist/TessalHub.exe")" \
    "$(stat -c %s "$dist/$zip_name")" "$folder/TessalHub.exe" > "$dist/$manifest"
fi

echo "TessalHub.exe: $(stat -c %s "$dist/TessalHub.exe") bytes stripped ($(stat -c %s build/windows/src/app/TessalHub.exe) as built), $edition edition"
ls -l "$dist"
[ -z "$manifest" ] || echo "sign it: see the README (dist/$manifest.sig)"
