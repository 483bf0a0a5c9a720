#!/usr/bin/env bash
# Link launcher of the Windows build: runs the link command given, with the
# toolkit's own copies of the inline functions and templates it shares with
# the project's objects pulled in first, so the linker keeps those.
#
#   toolkit-copies-first.sh <toolkit prefix> <cache folder> <link command...>
#
# Why: the toolkit (Qt, GoogleTest) is compiled at -O3, where GCC's
# interprocedural register allocation lets a caller keep values in registers
# its callee's copy of an inline function leaves alone. The linker keeps one
# copy of each such function, the first it meets, and that is the project's
# (-O1, which uses other registers) unless the toolkit's comes first: Qt's
# QRandomGenerator then lost a pointer across std::mt19937's refill and
# crashed, because a test also used std::mt19937. The project's own code
# makes no such assumption at -O1, so either copy serves it.
set -euo pipefail
prefix=$1 cache=$2
shift 2
nm=${TESSAL_MINGW_NM:-x86_64-w64-mingw32-nm}

# The link's inputs: the project's objects and archives, the toolkit's
# archives (named through the prefix or a link to it).
prefix=$(realpath "$prefix")
ours=() toolkit=()
for arg in "$@"; do
  case $arg in
    -*) continue ;;
    *.obj | *.a) [ -f "$arg" ] || continue ;;
    *) continue ;;
  esac
  case $(realpath "$arg") in
    "$prefix"/*.a) toolkit+=("$arg") ;;
    "$prefix"/*) ;;
    *) ours+=("$arg") ;;
  esac
done

if [ ${#ours[@]} -eq 0 ] || [ ${#toolkit[@]} -eq 0 ]; then
  exec "$@"
fi

# The C++ functions each toolkit archive defines, listed once per archive.
mkdir -p "$cache"
lists=()
for archive in "${toolkit[@]}"; do
  list="$cache/$(echo "$archive" | tr '/' '_').txt"
  if [ ! -s "$list" ] || [ "$archive" -nt "$list" ]; then
    "$nm" --defined-only "$archive" 2>/dev/null | awk '$2 == "T" && $3 ~ /^_Z/ { print $3 }' | sort -u > "$list.$$"
    mv "$list.$$" "$list"
  fi
  lists+=("$list")
done

shared=$(comm -12 \
  <("$nm" --defined-only "${ours[@]}" 2>/dev/null | awk '$2 == "T" && $3 ~ /^_Z/ { print $3 }' | sort -u) \
  <(sort -u "${lists[@]}"))

if [ -z "$shared" ]; then
  exec "$@"
fi

# Each shared function named as undefined ahead of a first pass over the
# toolkit's archives, all before the project's first input.
command=()
inserted=0
for arg in "$@"; do
  if [ $inserted -eq 0 ] && [[ $arg != -* ]] && [[ $arg == *.obj || $arg == *.a ]]; then
    while read -r symbol; do
      command+=("-Wl,-u,$symbol")
    done <<< "$shared"
    command+=("${toolkit[@]}")
    inserted=1
  fi
  command+=("$arg")
done
exec "${command[@]}"
