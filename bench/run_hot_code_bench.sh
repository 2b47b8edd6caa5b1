#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs the hot code load benchmark: the whole load
# of a module carried by a patch against its floor (bench/hot_code_floor.cpp), at 1, 16, 64 and 256
# MiB, each sample in a fresh process. Extra arguments go to the benchmark (--samples N,
# --sizes MIB,..., --work DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_SANITIZE=OFF -DQUILLFEN_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quillfen-hot-code-bench
exec build/bench/bench/quillfen-hot-code-bench "$@"
