#!/usr/bin/env bash
# The compile-only check of the library's Android branches (tools/dev check-android). No Android
# toolchain can be installed here, so every library source is compiled with -fsyntax-only by clang
# for aarch64 with __ANDROID__ defined, once for each API level below, with the project's warnings as
# errors: against libc++ (the C++ library the NDK ships), Debian's aarch64 C library and :arm64
# headers of the dependencies, and the project's own declarations of the few NDK headers the branches
# include (tools/android/include). It proves that the branches compile, not that they run: the C
# library is glibc, not the platform's, and nothing is linked.
#
#   tools/android/check_syntax.sh [SOURCE...]   (default: every library source)
# JOBS=N sets the parallelism (default: every core). Diagnostics of a source that fails are printed;
# the exit status is 1 when any source fails at any level.
set -euo pipefail
cd "$(dirname "$0")/../.."

API_LEVELS=(24 30)  # below and from the level whose C library has memfd_create: the branches differ
CXX=clang++-14
OUT=build/android-check
jobs=${JOBS:-$(nproc)}

if [ $# -gt 0 ]; then
    sources=("$@")
else
    # The library's sources, as the top-level CMakeLists.txt globs them (QUILLFEN_SOURCES), less the
    # screen picture, which is not in the library (nor in what a game ships).
    sources=()
    for source in platform/core/*.cpp platform/system/*.cpp platform/engine/*.cpp platform/content/*.cpp \
                  patch/*.cpp boot/*.cpp intro/*.cpp; do
        [ "$source" = platform/engine/screen_picture.cpp ] || sources+=("$source")
    done
fi

# The dependencies' headers for aarch64, as include folders that warnings do not reach (as CMake's
# imported targets give them). The multiarch folder itself is one of clang's own for this target.
cflags=$(PKG_CONFIG_LIBDIR=/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig \
             pkg-config --cflags libcurl openssl zlib libzip cairo nlohmann_json)
dependency_flags=()
for flag in $cflags; do
    case "$flag" in
        -I/usr/include | -I/usr/include/aarch64-linux-gnu) ;;
        -I*) dependency_flags+=(-isystem "${flag#-I}") ;;
        *) dependency_flags+=("$flag") ;;
    esac
done

# The generated build settings, with placeholder values: the check reads no setting.
mkdir -p "$OUT"
sed 's/@[A-Z0-9_]*@/compile-only/g' cmake/build_settings.h.in >"$OUT/build_settings.h"

# The project's own compile flags (CMakeLists.txt: C++20 without extensions, -Wall -Wextra -Werror),
# in a response file that every compilation reads.
printf '%s\n' --target=aarch64-linux-gnu -stdlib=libc++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -D__ANDROID__ -I. -I"$OUT" -isystem tools/android/include "${dependency_flags[@]}" >"$OUT/flags.rsp"

# One compilation per source and level; each writes its diagnostics to a log of its own, so that
# parallel ones do not mix, and leaves a mark when it fails.
rm -rf "$OUT/logs"
for level in "${API_LEVELS[@]}"; do
    for source in "${sources[@]}"; do
        printf '%s\0%s\0' "$level" "$source"
    done
done | CXX=$CXX OUT=$OUT xargs -0 -n 2 -P "$jobs" sh -c '
    log="$OUT/logs/api$1/$2.log"
    mkdir -p "$(dirname "$log")"
    "$CXX" @"$OUT/flags.rsp" -D__ANDROID_API__="$1" "$2" >"$log" 2>&1 || touch "$log.failed"
' check-android

failed=0
for level in "${API_LEVELS[@]}"; do
    for source in "${sources[@]}"; do
        log="$OUT/logs/api$level/$source.log"
        if [ -e "$log.failed" ]; then
            echo "--- $source (__ANDROID_API__=$level)"
            cat "$log"
            failed=$((failed + 1))
        fi
    done
done
total=$((${#sources[@]} * ${#API_LEVELS[@]}))
if [ "$failed" -gt 0 ]; then
    echo "check-android: $failed of $total compilations failed (API levels ${API_LEVELS[*]})" >&2
    exit 1
fi
echo "check-android: ${#sources[@]} sources compile for Android at API levels ${API_LEVELS[*]} (syntax only)"
