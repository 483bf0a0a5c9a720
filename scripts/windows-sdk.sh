#!/usr/bin/env bash
# The Windows toolkit: Qt, OpenSSL, libcurl, libzip, zlib and GoogleTest,
# static, for x86_64 Windows (mingw-w64, POSIX threads), built from Debian
# bookworm's own source packages. Prints the toolkit's prefix on its last
# line of standard output; everything else goes to standard error.
#
#   scripts/windows-sdk.sh [--tell] [PREFIX]
#
# --tell only says, on standard error, when a run would build the toolkit
# from the sources and what that takes, and does nothing else.
#
# Without TESSAL_WIN64_SDK it builds into PREFIX (default: a cache folder
# named after this recipe, ~/.cache/tessalhub/win64-sdk-<hash>), skipping the
# packages already built there. With TESSAL_WIN64_SDK it builds nothing and
# uses what that names instead:
#   - a ready prefix (a folder with lib/cmake/Qt6),
#   - a tarball of one (unpacked once into the cache, keyed by its hash),
#   - a folder holding tessalhub-win64-sdk.tar.xz.
# Either way ~/.cache/tessalhub/win64-sdk then points at the prefix, the
# place the windows CMake preset looks when TESSAL_WIN64_SDK_PREFIX is unset.
# Building needs root (or sudo) for apt-get and takes about 25 minutes on 8 cores.
set -euo pipefail
tell=""
[ "${1:-}" = --tell ] && { tell=1; shift; }
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tessalhub
mkdir -p "$cache"
log() { echo "windows-sdk: $*" >&2; }

ready() { [ -f "$1/lib/cmake/Qt6/Qt6Config.cmake" ] && [ -f "$1/lib/libcrypto.a" ]; }

point_at() {
  ln -sfn "$1" "$cache/win64-sdk.link.$$" && mv -T "$cache/win64-sdk.link.$$" "$cache/win64-sdk"
  echo "$1"
}

# Unpacks a tarball whose top folder is the prefix, once per tarball content.
unpack() {
  local tarball=$1 hash dest work
  hash=$(sha256sum "$tarball" | cut -c1-16)
  dest="$cache/win64-sdk-prebuilt-$hash"
  if ! ready "$dest"; then
    log "unpacking $tarball"
    work=$(mktemp -d "$cache/unpack.XXXXXX")
    tar xJf "$tarball" -C "$work"
    local top
    top=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    ready "$top" || { rm -rf "$work"; log "$tarball holds no toolkit"; exit 1; }
    rm -rf "$dest"
    mv -T "$top" "$dest"
    rm -rf "$work"
  fi
  point_at "$dest"
}

if [ -n "${TESSAL_WIN64_SDK:-}" ]; then
  [ -n "$tell" ] && exit 0
  given=$TESSAL_WIN64_SDK
  if [ -d "$given" ] && ready "$given"; then
    point_at "$(cd "$given" && pwd)"
  elif [ -d "$given" ] && [ -f "$given/tessalhub-win64-sdk.tar.xz" ]; then
    unpack "$given/tessalhub-win64-sdk.tar.xz"
  elif [ -f "$given" ]; then
    unpack "$given"
  else
    log "TESSAL_WIN64_SDK=$given is neither a toolkit prefix nor a tarball of one"
    exit 1
  fi
  exit 0
fi

# ---- Building from the sources -------------------------------------------
QT_VERSION=6.4.2+dfsg-10  # must equal the host's Qt: its moc, rcc and uic are used
recipe=$(sha256sum "$0" | cut -c1-16)
PREFIX=${1:-$cache/win64-sdk-$recipe}
WORK=${TESSAL_WIN64_SDK_WORK:-$cache/win64-sdk-work-$recipe}
J=${J:-$(nproc)}
if ready "$PREFIX" && [ -f "$PREFIX/.built-qt" ]; then
  [ -n "$tell" ] || point_at "$PREFIX"
  exit 0
fi
# Said before anything starts, so the long build is never a surprise.
log "no ready Windows toolkit: TESSAL_WIN64_SDK names none (the test and build scripts pass ../shared/win64-sdk when it is beside the checkout), and none is built in $PREFIX yet"
log "so it is built now from Debian's sources (Qt, OpenSSL, libcurl, libzip, zlib, GoogleTest), which takes about 25 minutes on 8 cores ($J jobs here) and root or sudo for apt-get"
log "to skip it: TESSAL_WIN64_SDK=<a ready toolkit or its tarball>, or bash scripts/test.sh --linux for the Linux suite alone"
[ -n "$tell" ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -n "$host_qt" ] && [ "$host_qt" != "$QT_VERSION" ]; then
  log "the host's Qt is $host_qt; this recipe builds $QT_VERSION, and the two must be equal"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq --no-install-recommends dpkg-dev xz-utils bzip2 g++-mingw-w64-x86-64-posix \
  gcc-mingw-w64-x86-64-posix cmake ninja-build perl make qt6-base-dev qt6-base-dev-tools googletest >&2

# apt-get source needs deb-src entries for the suites already configured.
if ! grep -rqs "^Types:.*deb-src" /etc/apt/sources.list.d/ && ! grep -qs "^deb-src" /etc/apt/sources.list; then
  log "adding deb-src entries beside the deb ones"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/tessalhub-deb-src.sources >/dev/null
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | $SUDO tee /etc/apt/sources.list.d/tessalhub-deb-src.list >/dev/null
  fi
  $SUDO apt-get update -qq >&2
fi

mkdir -p "$PREFIX/lib" "$PREFIX/include" "$WORK/src" "$WORK/build"
cd "$WORK/src"
for p in "qt6-base=$QT_VERSION" openssl curl libzip zlib; do
  name=${p%%=*}
  if ! ls "${name}"_*.orig.tar.* >/dev/null 2>&1; then
    log "fetching the sources of $p"
    # Only the upstream tarball is used: a mirror missing the Debian parts is
    # no failure, and one missing the security suite's copy has bookworm's.
    apt-get source --download-only "$p" >&2 || true
    if ! ls "${name}"_*.orig.tar.* >/dev/null 2>&1 && [ "$p" = "$name" ]; then
      apt-get source --download-only "$name/bookworm" >&2 || true
    fi
    ls "${name}"_*.orig.tar.* >/dev/null 2>&1 || { log "could not fetch the sources of $p"; exit 1; }
  fi
done

T="$PREFIX/mingw64-toolchain.cmake"
cat > "$T" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No interprocedural register allocation: the linker keeps one copy of each
# inline function the toolkit shares with a program's objects, so no caller
# may count on the registers its own copy leaves alone.
set(CMAKE_C_FLAGS_INIT "-fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-ra")
TC
B="$WORK/build"
cmake_cross=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$T" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX")
zlib_args=(-DZLIB_LIBRARY="$PREFIX/lib/libz.a" -DZLIB_INCLUDE_DIR="$PREFIX/include")

# Each package once: a stamp in the prefix marks it built.
step() {
  local name=$1
  shift
  if [ -f "$PREFIX/.built-$name" ]; then
    log "$name: already built"
    return
  fi
  log "building $name"
  cd "$B"
  "$@" >&2
  touch "$PREFIX/.built-$name"
}

fresh() {  # fresh PACKAGE FOLDER...: unpack the package's sources anew
  local package=$1 tarball
  shift
  rm -rf "$@"
  for tarball in "$WORK/src/${package}"_*.orig.tar.*; do
    case $tarball in *.asc) continue ;; esac
    tar xf "$tarball"
    return
  done
  log "no sources of $package in $WORK/src"
  exit 1
}

build_zlib() {  # the dfsg tarball has no win32 makefile: CMake
  fresh zlib zlib-*/ zlib-build
  cmake -S zlib-*/ -B zlib-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$T" -DCMAKE_BUILD_TYPE=Release
  cmake --build zlib-build -j"$J" --target zlibstatic
  cp zlib-build/libzlibstatic.a "$PREFIX/lib/libz.a"
  cp zlib-*/zlib.h zlib-build/zconf.h "$PREFIX/include/"
}

# libcrypto and libssl only, with their locks: the program digests on several
# threads at once, and without threads every lock and run-once in OpenSSL is
# a no-op.
build_openssl() {
  fresh openssl openssl-*/
  cd openssl-*/
  ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$PREFIX" --libdir=lib \
    threads no-shared no-tests no-engine no-module no-legacy -fno-ipa-ra
  make -j"$J" build_libs
  make install_dev
  if ! grep -q '^# *define OPENSSL_THREADS' "$PREFIX/include/openssl/configuration.h"; then
    log "OpenSSL was built without thread support (no OPENSSL_THREADS in its configuration.h)"
    exit 1
  fi
}

build_curl() {  # Schannel: the TLS and the certificate store of Windows
  fresh curl curl-*/ curl-build
  cmake -S curl-*/ -B curl-build "${cmake_cross[@]}" "${zlib_args[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=ON \
    -DCURL_USE_LIBPSL=OFF
  cmake --build curl-build -j"$J"
  cmake --install curl-build
}

build_libzip() {
  fresh libzip libzip-*/ libzip-build
  cmake -S libzip-*/ -B libzip-build "${cmake_cross[@]}" "${zlib_args[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_COMMONCRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build libzip-build -j"$J"
  cmake --install libzip-build
}

build_googletest() {  # the sources Debian's googletest package installs
  rm -rf gtest-build
  cmake -S /usr/src/googletest -B gtest-build "${cmake_cross[@]}" -DBUILD_SHARED_LIBS=OFF
  cmake --build gtest-build -j"$J"
  cmake --install gtest-build
}

build_qt() {  # static qtbase; the host's Qt gives moc, rcc and uic
  fresh qt6-base qtbase-everywhere-src-*/ qt-build
  # Qt 6.4.2's Windows plugin does not build without OpenGL: one guard is missing.
  sed -i '/^static inline bool isSoftwareGl/,/^}/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    qtbase-everywhere-src-*/src/plugins/platforms/windows/qwindowswindow.cpp
  cmake -S qtbase-everywhere-src-*/ -B qt-build "${cmake_cross[@]}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF -DFEATURE_testlib=ON \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
  cmake --build qt-build -j"$J"
  cmake --install qt-build
}

step zlib build_zlib
step openssl build_openssl
step curl build_curl
step libzip build_libzip
step googletest build_googletest
step qt build_qt
log "toolkit in $PREFIX (tar cJf it from its parent folder to hand it on)"
point_at "$PREFIX"
