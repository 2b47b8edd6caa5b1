#!/usr/bin/env bash
# Runs the tests of a build again and again while the machine is busy, to find tests whose verdict
# depends on thread timing or machine load.
#
#   tools/stress/run.sh BUILD_DIR ROUNDS
#
# Each round runs COPIES copies of ctest side by side in BUILD_DIR (default 1), each with
# `--repeat until-fail:REPEAT` (default 1) and JOBS test jobs (default: every core), beside BUSY
# busy loops (default 30) that stay up for every round. TESTS, when set, is a ctest regular
# expression that selects the tests (default: all of them); CTEST_ARGS adds ctest arguments (split at
# spaces), as the ThreadSanitizer build leaves some tests out. The end shows each test that failed
# with its count of failing rounds, and the total; the exit status is 1 when anything failed.
#
# Examples: the whole suite ten times at every core,
#   tools/stress/run.sh build/ci 10
# and the content tests as 16 copies of 5 repeats each,
#   COPIES=16 REPEAT=5 TESTS='ResourceManager|SceneLoad' tools/stress/run.sh build/ci 4
# and the ThreadSanitizer build's tests as tools/dev test-tsan runs them,
#   CTEST_ARGS="-E ^boot_jvm -LE programs" TSAN_OPTIONS=halt_on_error=1 tools/stress/run.sh build/tsan 5
set -euo pipefail

build=${1:?usage: tools/stress/run.sh BUILD_DIR ROUNDS}
rounds=${2:-10}
copies=${COPIES:-1}
repeat=${REPEAT:-1}
busy=${BUSY:-30}
jobs=${JOBS:-$(nproc)}
select=()
[ -n "${TESTS:-}" ] && select=(-R "$TESTS")
read -r -a extra <<<"${CTEST_ARGS:-}"
select+=("${extra[@]}")

logs=$(mktemp -d)
# The logs of failing rounds, one folder per run, so that runs side by side keep theirs apart.
kept="$build/stress-logs/$(date +%Y%m%d-%H%M%S)-$$"
loops=()
stop_loops() {
    local pid
    for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait "${loops[@]}" 2>/dev/null || true
}
trap 'stop_loops; rm -rf "$logs"' EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < busy; ++i)); do
    bash -c 'while :; do :; done' &
    loops+=($!)
done

echo "stress: $rounds rounds of $copies cop$([ "$copies" = 1 ] && echo y || echo ies) x $repeat" \
    "repeat(s) at -j$jobs beside $busy busy loops; $(uptime)"
declare -A failures=()
failed_rounds=0
for ((round = 1; round <= rounds; ++round)); do
    copy_pids=()
    for ((copy = 1; copy <= copies; ++copy)); do
        (cd "$build" && ctest -j "$jobs" --repeat "until-fail:$repeat" --output-on-failure \
            "${select[@]}" >"$logs/round-$round-copy-$copy.log" 2>&1) &
        copy_pids+=($!)
    done
    for pid in "${copy_pids[@]}"; do wait "$pid" || true; done
    # ctest closes with "The following tests FAILED:" and one "<number> - <name> (<why>)" line each.
    mapfile -t failed < <(cat "$logs"/round-"$round"-copy-*.log |
        sed -n '/The following tests FAILED:/,$p' | sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) ([^)]*)$/\1/p' |
        sort -u)
    if [ ${#failed[@]} -gt 0 ]; then
        failed_rounds=$((failed_rounds + 1))
        for name in "${failed[@]}"; do failures[$name]=$((${failures[$name]:-0} + 1)); done
        mkdir -p "$kept"
        cp "$logs"/round-"$round"-copy-*.log "$kept/"
    fi
    echo "round $round/$rounds: ${#failed[@]} failing test(s)${failed:+: ${failed[*]}}; $(uptime | sed 's/.*load/load/')"
done

echo
if [ "$failed_rounds" -eq 0 ]; then
    echo "stress: 0 failures in $rounds rounds"
    exit 0
fi
echo "stress: failures in $failed_rounds of $rounds rounds (logs in $kept):"
for name in "${!failures[@]}"; do echo "  $name: failed in ${failures[$name]} of $rounds rounds"; done | sort
exit 1
