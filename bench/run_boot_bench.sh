#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs the boot benchmark: a whole boot of the
# sample game with no update at 60 fps, with and without the intro. Extra arguments go to the
# benchmark (--runs N).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_SANITIZE=OFF -DQUILLFEN_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quillfen-boot-bench quillfen-patch-service quillfen-sample-base
exec build/bench/bench/quillfen-boot-bench --service build/bench/tools/quillfen-patch-service "$@"
