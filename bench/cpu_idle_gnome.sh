#!/bin/bash
# Measures the CPU that a running inkvane uses on GNOME Shell over a window of seconds, unlocked or
# locked and docked. Runs inside tests/harness/gnomesession.sh (with Inkvane's extension):
#   cpu_idle_gnome.sh locked|unlocked INKVANE QTCLIENT [SECONDS]
# Prints one line: "cpu mode=... seconds=... ticks=... pct=... sched_ms=... state=..."
set -u
mode=$1 inkvane=$2 client=$3 seconds=${4:-60}
pids=()
finish() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}
trap finish EXIT
fail() { echo "cpu mode=$mode result=failed reason=\"$*\""; exit 1; }

# JavaScript in the Shell (the harness's unsafe mode); prints the JSON of its value.
shell_eval() {
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null | sed -n "s/^(true, '\(.*\)')\$/\1/p"
}
# The Shell's id and frame "id x y w h" of the process's shown window; empty when it has none.
window_of() {
    shell_eval "(() => { const a = global.get_window_actors().find(a => a.mapped && a.get_meta_window().get_pid() === $1);
                 if (!a) return ''; const w = a.get_meta_window(), r = w.get_frame_rect();
                 return [w.get_id(), r.x, r.y, r.width, r.height].join(' '); })()" | tr -d '"'
}
wait_window() { # pid: the window line once the Shell shows it
    local w
    for _ in $(seq 100); do
        w=$(window_of "$1") && [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.1
    done
    return 1
}
activate() { # the Shell's window id
    shell_eval "(() => { const w = global.get_window_actors().map(a => a.get_meta_window()).find(w => w.get_id() === $1);
                 if (w) Main.activateWindow(w); return !!w; })()" | grep -q true
}
start_chat() { # title: starts it, its process id in chat_pid
    QT_QPA_PLATFORM=wayland ASAN_OPTIONS=detect_leaks=0 "$client" --utf8 "$1" >/dev/null 2>&1 &
    chat_pid=$!
    pids+=("$chat_pid")
}

. "$(dirname "$0")/cpu_measure.sh"

env -u QT_QPA_PLATFORM "$inkvane" >/dev/null 2>&1 &
app=$!
pids+=("$app")
wait_window "$app" >/dev/null || fail "inkvane showed no window"

case "$mode" in
    unlocked)
        start_chat "Terminal"
        other=$(wait_window "$chat_pid") || fail "no other window"
        activate "${other%% *}" || fail "the other window was not activated"
        state="unlocked (\"Terminal\" active)"
        ;;
    locked)
        start_chat "与 好友 聊天中"
        chat=$(wait_window "$chat_pid") || fail "no chat window"
        activate "${chat%% *}" || fail "the chat window was not activated"
        docked=$(wait_docked 100) || fail "inkvane did not dock beneath the chat window"
        state="locked, docked at $docked"
        ;;
    *) fail "mode must be locked or unlocked" ;;
esac

measure_cpu
