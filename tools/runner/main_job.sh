#!/usr/bin/env bash
# The main job: a whole boot of the sample game in the headless runner, as a person watches it. The
# local patch service starts with the sample patch published; the first start finds the update,
# downloads it with its progress shown and boots it (the game logs its new version); the second start
# finds the game up to date and boots the patch from the store; the service stops. `tools/dev run`
# builds what it needs and calls this with the build folder.
#
# Everything it makes stays in BUILD/main-job: the service's request log, the output of each start,
# and the pictures of the screen with a contact sheet per start.
set -euo pipefail
build=$(cd "${1:?usage: main_job.sh BUILD_FOLDER}" && pwd)
work=$build/main-job
rm -rf "$work"
mkdir -p "$work"

service_pid=
stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
        service_pid=
    fi
}
trap stop_service EXIT
fail() {
    echo "main job: $*" >&2
    exit 1
}

echo "== The local patch service, with the sample patch (the game's version 2) published"
"$build/tools/quillfen-patch-service" --published "$build/examples/published/update" \
    --cert-dir "$work/certs" --port-file "$work/port" --log "$work/requests.log" \
    >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 200); do
    [ -f "$work/port" ] && break
    kill -0 "$service_pid" 2>/dev/null || fail "the patch service did not start: $(cat "$work/service.err")"
    sleep 0.1
done
[ -f "$work/port" ] || fail "the patch service did not report its port"
head -n 1 "$work/service.out"
connect=()
while read -r word entry; do
    [ "$word" = connect-to ] && connect+=(--connect-to "$entry")
done <"$work/service.out"

runner=("$build/tools/quillfen-boot-run" --content "$build/examples/content" --data "$work/data"
        --ca-file "$work/certs/ca.pem" "${connect[@]}")

# One start of the app; its output is shown and kept, and its exit code must be 0.
start() {
    local number=$1
    set +e
    "${runner[@]}" --pictures "$work/pictures-$number" | tee "$work/start-$number.txt"
    local code=${PIPESTATUS[0]}
    set -e
    [ "$code" -eq 0 ] || fail "start $number ended with exit code $code (see $work/start-$number.txt)"
}

echo
echo "== First start, on a fresh data folder: the update is found, downloaded and booted"
start 1
grep -q "log      \[Game\] Sample game version 2 (patch 1)" "$work/start-1.txt" ||
    fail "the first start did not boot the game's version 2 from patch 1"
echo
echo "== What the first start asked the service for"
cat "$work/requests.log"
requests_before=$(wc -l <"$work/requests.log")

echo
echo "== Second start, on the same data folder: up to date, the patch boots from the store"
start 2
grep -q "log      \[Game\] Sample game version 2 (patch 1)" "$work/start-2.txt" ||
    fail "the second start did not boot the game's version 2 from patch 1"
grep -q "Baixando" "$work/start-2.txt" && fail "the second start downloaded again"
echo
echo "== What the second start asked the service for"
tail -n +"$((requests_before + 1))" "$work/requests.log"

stop_service
echo
echo "== Done. The service has stopped. Pictures of each start's screen, with a contact sheet:"
echo "   $work/pictures-1/contact-sheet.png"
echo "   $work/pictures-2/contact-sheet.png"
