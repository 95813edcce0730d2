#!/usr/bin/env bash
# A short run of one program as a user starts it; fails when it does not
# come up, crashes, or does not end when asked to.
#   smoke.sh cli PROGRAM        --help answers with the usage, exit 0
#   smoke.sh window PROGRAM     --demo --connect --log: still running after
#                               a few seconds, with a data log begun
#   smoke.sh devicesim PROGRAM  serves on a pseudo-terminal, ends on SIGTERM
set -euo pipefail
kind="$1"
program="$2"
seconds="${SMOKE_SECONDS:-4}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

# Waits up to $seconds for the process to print $2; 0 when it did.
wait_for_output() {
    local pid="$1" text="$2" waited=0
    while [ "$waited" -lt $((seconds * 10)) ]; do
        grep -q "$text" "$out" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
        waited=$((waited + 1))
    done
    return 1
}

case "$kind" in
cli)
    "$program" --help > "$out"
    grep -q "^Exit status" "$out"
    ;;
window)
    export QT_QPA_PLATFORM=offscreen
    "$program" --demo --connect --log > "$out" 2>&1 &
    pid=$!
    sleep "$seconds"
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" || true
        cat "$out"
        echo "the window ended by itself" >&2
        exit 1
    fi
    kill -TERM "$pid"
    wait "$pid" || true
    logs=$(find "$HOME" -name '*.log' -path '*extLoggerLogs*' | wc -l)
    if [ "$logs" -lt 1 ]; then
        cat "$out"
        echo "no data log was begun" >&2
        exit 1
    fi
    ;;
devicesim)
    "$program" > "$out" 2>&1 &
    pid=$!
    if ! wait_for_output "$pid" "serving on /dev/"; then
        cat "$out"
        kill -KILL "$pid" 2>/dev/null || true
        echo "the simulated device did not come up" >&2
        exit 1
    fi
    kill -TERM "$pid"
    wait "$pid"
    ;;
*)
    echo "usage: $0 cli|window|devicesim PROGRAM" >&2
    exit 2
    ;;
esac
