#!/usr/bin/env bash
# Builds the benchmarks (Release, no sanitizers) and runs the kill loop: QUILLFEN_KILLS (500) starts of
# the runner killed at random moments drawn with QUILLFEN_KILL_SEED (1) across whole boots with
# downloads, the moment of a kill anywhere drawn from the first QUILLFEN_KILL_WINDOW seconds (5) of a
# start. It takes about half an hour and prints the states read, the patches opened and the files
# fetched again.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFEN_SANITIZE=OFF -DQUILLFEN_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target quillfen-kill-loop
exec build/bench/bench/quillfen-kill-loop
