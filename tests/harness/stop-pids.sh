# Sourced by the session scripts: stop_pids PID... stops the given processes, which
# the session started itself: TERM, up to five seconds, then KILL; then reaps them.
stop_pids() {
    local pid left
    [ $# -gt 0 ] || return 0
    kill -TERM "$@" 2>/dev/null
    for _ in $(seq 50); do
        left=
        for pid in "$@"; do
            kill -0 "$pid" 2>/dev/null && left=1
        done
        [ -n "$left" ] || break
        sleep 0.1
    done
    kill -KILL "$@" 2>/dev/null
    for pid in "$@"; do
        wait "$pid" 2>/dev/null
    done
    return 0
}
