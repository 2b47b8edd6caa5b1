#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs the hashing benchmark: PatchSet::HashFileHex
# against `openssl dgst -sha256` on the same file. Extra arguments go to the benchmark (--size-mib N,
# --runs N, --work DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_SANITIZE=OFF -DQUILLFEN_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quillfen-hash-bench
exec build/bench/bench/quillfen-hash-bench "$@"
