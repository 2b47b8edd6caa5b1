#!/usr/bin/env bash
# Replays the committed corpora, then fuzzes every target for a fixed time, several at once.
#   bash fuzz/run.sh BUILD_DIR [--seconds N] [--parallel P] [--only NAME] [--seed S]
# --seed fixes libFuzzer's random seed (CI does, so that its short run repeats what was run before it
# landed and a red run means a change, not luck); without it every run explores afresh.
# BUILD_DIR is a build configured with QUILLFEN_BUILD_FUZZ (tools/dev fuzz makes build/fuzz). New
# inputs go to BUILD_DIR/fuzz/work/<target>/, never into the committed corpus; an input that crashes
# or breaks a property goes to BUILD_DIR/fuzz/findings/. Prints one line of figures per target and
# fails when any target found something.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [--seconds N] [--parallel P] [--only NAME]}" && pwd)
shift
seconds=60
parallel=4
only=
seed=
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --parallel) parallel=$2; shift 2 ;;
        --only) only=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        *) echo "fuzz/run.sh: unknown option $1" >&2; exit 2 ;;
    esac
done

list="$build/fuzz/targets.txt"
[ -f "$list" ] || { echo "fuzz/run.sh: no $list (configure with -DQUILLFEN_BUILD_FUZZ=ON)" >&2; exit 2; }
logs="$build/fuzz/logs"
findings="$build/fuzz/findings"
mkdir -p "$logs" "$findings"

# Each target once over its committed corpus: a seed that fails today is a regression.
replay() {
    local name=$1 binary=$2
    "$binary" -runs=0 "$here/corpus/$name" >"$logs/$name.replay.log" 2>&1 ||
        { echo "replay of $name failed:"; tail -n 30 "$logs/$name.replay.log"; return 1; }
}

run_one() {
    local name=$1 binary=$2 dictionary=$3
    local work="$build/fuzz/work/$name"
    mkdir -p "$work"
    local options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
                   -artifact_prefix="$findings/$name-")
    [ "$dictionary" = - ] || options+=(-dict="$dictionary")
    [ -z "$seed" ] || options+=(-seed="$seed")
    # The working corpus comes first: libFuzzer adds what it finds there only.
    "$binary" "${options[@]}" "$work" "$here/corpus/$name" >"$logs/$name.log" 2>&1
}

names=() binaries=() dictionaries=()
while read -r name binary dictionary; do
    [ -z "$only" ] || [ "$name" = "$only" ] || continue
    names+=("$name") binaries+=("$binary") dictionaries+=("$dictionary")
done <"$list"
[ ${#names[@]} -gt 0 ] || { echo "fuzz/run.sh: no target${only:+ named $only}" >&2; exit 2; }

failed=0
for i in "${!names[@]}"; do replay "${names[$i]}" "${binaries[$i]}" || failed=1; done
[ $failed -eq 0 ] || exit 1
echo "replayed the committed corpora of ${#names[@]} targets"

pids=() status=()
for i in "${!names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    run_one "${names[$i]}" "${binaries[$i]}" "${dictionaries[$i]}" &
    pids[$i]=$!
done
for i in "${!names[@]}"; do
    if wait "${pids[$i]}"; then status[$i]=ok; else status[$i]=FOUND; failed=1; fi
done

printf '%-18s %14s %8s %10s %8s  %s\n' target executions seconds exec/s corpus result
for i in "${!names[@]}"; do
    log="$logs/${names[$i]}.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    corpus=$(find "$build/fuzz/work/${names[$i]}" -type f | wc -l)
    printf '%-18s %14s %8s %10s %8s  %s\n' "${names[$i]}" "${runs:--}" "${took:--}" "${rate:--}" "$corpus" \
        "${status[$i]}"
    [ "${status[$i]}" = ok ] || { echo "--- ${names[$i]}:"; grep -E 'ERROR|Property broken|SUMMARY|Test unit written' "$log" | head -n 20; }
done
exit $failed
