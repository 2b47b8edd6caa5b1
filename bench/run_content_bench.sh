#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs the content benchmark: a synchronous load of
# a 32 MiB asset from a 64 MiB bundle against `unzip -p` plus zlib's crc32 of the file, and the
# longest frame step of the same load done asynchronously at 60 fps. Extra arguments go to the
# benchmark (--runs N, --work DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_SANITIZE=OFF -DQUILLFEN_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quillfen-content-bench
exec build/bench/bench/quillfen-content-bench "$@"
