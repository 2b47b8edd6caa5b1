#!/usr/bin/env bash
# Builds and runs the consumer project (a program, a hot code module and a program that loads it) both
# ways a game's build takes the boot layer:
#   1. from an install of the library already built in <build folder> (find_package);
#   2. with the library's sources as a subproject (add_subdirectory).
# Usage: tests/consumer/run.sh <build folder>. Both builds stay in <build folder>/consumer, so a
# second run only rebuilds what changed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run.sh <build folder>}" && pwd)
work=$build/consumer
jobs=${JOBS:-$(nproc)}

# The install of a sanitized build warns that its consumers link the sanitizer runtime, which is what
# this test build wants: its output is shown only when the install fails.
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
cmake -S "$here" -B "$work/installed" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/installed" -j "$jobs" >/dev/null
"$work/installed/quillfen-consumer"
"$work/installed/quillfen-consumer-host"

cmake -S "$here" -B "$work/subproject" -G Ninja -DQUILLFEN_BOOT_SOURCE="$source_dir" >/dev/null
cmake --build "$work/subproject" -j "$jobs" >/dev/null
"$work/subproject/quillfen-consumer"
"$work/subproject/quillfen-consumer-host"
# As a subproject, the library builds alone: no tests, no test helpers.
if [ -e "$work/subproject/quillfen-boot/tests" ]; then
    echo "consumer: the subproject build configured the library's tests" >&2
    exit 1
fi
