#!/bin/bash
# Measures the CPU that a running inkvane uses over a window of seconds, unlocked or locked and docked.
# Runs inside tests/harness/xsession.sh:
#   cpu_idle.sh locked|unlocked|bare PROGRAM TESTWIN [SECONDS]
# "bare" runs the bare Qt window with two empty 300-ms timers, set up as for unlocked.
# Prints one line: "cpu mode=... seconds=... ticks=... pct=... sched_ms=... state=..."
set -u
mode=$1 inkvane=$2 testwin=$3 seconds=${4:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-cpu.XXXXXX")
pids=()
finish() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "cpu mode=$mode result=failed reason=\"$*\""; exit 1; }

# Starts a test window; its id is on the first line of the file once it is mapped.
start_window() { # title geometry idfile
    "$testwin" --utf8 "$1" --geometry "$2" >"$3" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$3" ] && { head -n 1 "$3"; return 0; }
        sleep 0.05
    done
    return 1
}

. "$(dirname "$0")/cpu_measure.sh"

if [ "$mode" != bare ]; then
    "$inkvane" >"$work/inkvane.log" 2>&1 &
    app=$!
    pids+=("$app")
fi
name="Inkvane v1.1"
if [ "$mode" = bare ]; then
    name="Bare Qt window"
    "$inkvane" --two-timers >"$work/inkvane.log" 2>&1 &
    app=$!
    pids+=("$app")
fi
own=$(timeout 10 xdotool search --sync --onlyvisible --name "$name" | head -n 1)
[ -n "$own" ] || fail "inkvane showed no window"
before=$(xdotool getwindowgeometry "$own" | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p')

case "$mode" in
    unlocked|bare)
        other=$(start_window "Terminal" "400x300+500+400" "$work/other.id") || fail "no other window"
        xdotool windowactivate --sync "$other" || fail "the other window was not activated"
        state="unlocked (\"Terminal\" active)"
        ;;
    locked)
        chat=$(start_window "与 好友 聊天中" "420x200+300+40" "$work/chat.id") || fail "no chat window"
        xdotool windowactivate --sync "$chat" || fail "the chat window was not activated"
        docked=
        for _ in $(seq 40); do
            sleep 0.1
            now=$(xdotool getwindowgeometry "$own" | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p')
            [ -n "$now" ] && [ "$now" != "$before" ] && { docked=$now; break; }
        done
        [ -n "$docked" ] || fail "inkvane did not dock beneath the chat window"
        state="locked, docked at $docked"
        ;;
    *) fail "mode must be locked or unlocked" ;;
esac

measure_cpu
