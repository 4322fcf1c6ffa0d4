#!/bin/bash
# Measures the CPU that a running inkvane uses on sway or KWin over a window of seconds, unlocked
# or locked and docked. Runs inside tests/harness/waysession.sh, or kwinsession.sh with
# INKVANE_KWINTOOL naming tests/kwin's inkvane_kwintool (trusted by the session):
#   cpu_idle_wayland.sh locked|unlocked INKVANE QTCLIENT [SECONDS]
# Prints one line: "cpu mode=... seconds=... ticks=... pct=... sched_ms=... state=..."
set -u
mode=$1 inkvane=$2 client=$3 seconds=${4:-60}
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

if [ -n "${SWAYSOCK:-}" ]; then
# The con_id and frame "x y w h" of the process's window in sway's tree; empty when it has none.
window_of() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("pid") == int(sys.argv[1]):
        r, d = n["rect"], n["deco_rect"]
        print(n["id"], r["x"], r["y"] - d["height"], r["width"], r["height"] + d["height"])
        sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))' "$1"
}
focus_window() { local w; w=$(window_of "$1") && swaymsg "[con_id=${w%% *}] focus" >/dev/null; }
move_window() { local w; w=$(window_of "$1") && swaymsg "[con_id=${w%% *}] move position $2 $3" >/dev/null; }
else
# KWin's uuid and the outer frame "x y w h" of the process's window; empty when it has none.
kwintool=${INKVANE_KWINTOOL:?"on KWin, INKVANE_KWINTOOL names inkvane_kwintool"}
window_of() { "$kwintool" frame "$1" 2>/dev/null; }
focus_window() { "$kwintool" activate "$1"; }
move_window() { "$kwintool" move "$1" "$2" "$3"; }
fi
wait_window() { # pid: the window line once sway shows it
    local w
    for _ in $(seq 100); do
        w=$(window_of "$1") && [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
start_chat() { # title: starts it, its process id in chat_pid
    QT_QPA_PLATFORM=wayland "$client" --utf8 "$1" >/dev/null 2>&1 &
    chat_pid=$!
    pids+=("$chat_pid")
}

. "$(dirname "$0")/cpu_measure.sh"

"$inkvane" >"$work/inkvane.log" 2>&1 &
app=$!
pids+=("$app")
wait_window "$app" >/dev/null || fail "inkvane showed no window"

case "$mode" in
    unlocked)
        start_chat "Terminal"
        wait_window "$chat_pid" >/dev/null || fail "no other window"
        focus_window "$chat_pid" || fail "the other window was not focused"
        state="unlocked (\"Terminal\" active)"
        ;;
    locked)
        start_chat "与 好友 聊天中"
        wait_window "$chat_pid" >/dev/null || fail "no chat window"
        move_window "$chat_pid" 300 40
        focus_window "$chat_pid" || fail "the chat window was not focused"
        docked=$(wait_docked 50) || fail "inkvane did not dock beneath the chat window"
        state="locked, docked at $docked"
        ;;
    *) fail "mode must be locked or unlocked" ;;
esac

measure_cpu
