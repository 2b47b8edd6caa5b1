#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs the update benchmark: whole update checks
# with the engine's frame loop against the loopback HTTPS server, a bulk download against the curl
# command line, many small files, a copy from the booted patch, the client's peak memory and the
# status answer over its size limit.
# Extra arguments go to the benchmark (--file-mib N, --files N, --small-files N, --small-kib N,
# --copy-mib N, --memory-mib N, --runs N, --only LIST, --work DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_SANITIZE=OFF -DQUILLFEN_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quillfen-update-bench quillfen-serve-folder
exec build/bench/bench/quillfen-update-bench "$@"
