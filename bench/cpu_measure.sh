# Sourced by the idle-CPU scripts: how much CPU the process $app uses over $seconds,
# printed as one "cpu mode=... pct=..." line (with $mode and $state); fail() is theirs.
# utime+stime in clock ticks of the whole process (threads that ended included).
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# Nanoseconds on the CPU, summed over the threads alive now.
sched_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f", s}'; }

# Prints "x,y" once our window $app stands beneath the chat window $chat_pid, as
# window_of (theirs) reads both; fails after the given number of 0.1 s polls.
wait_docked() {
    local c o cx cy ch ox oy
    for _ in $(seq "$1"); do
        sleep 0.1
        c=$(window_of "$chat_pid") o=$(window_of "$app")
        read -r _ cx cy _ ch <<<"$c"
        read -r _ ox oy _ _ <<<"$o"
        [ -n "$cx" ] && [ "$ox $oy" = "$cx $((cy + ch))" ] && { echo "$ox,$oy"; return 0; }
    done
    return 1
}

measure_cpu() {
    sleep 2
    hz=$(getconf CLK_TCK)
    t0=$(cpu_ticks "$app") n0=$(sched_ns "$app") s0=$(date +%s.%N)
    sleep "$seconds"
    t1=$(cpu_ticks "$app") n1=$(sched_ns "$app") s1=$(date +%s.%N)
    kill -0 "$app" 2>/dev/null || fail "inkvane ended during the measurement"
    awk -v t="$((t1 - t0))" -v hz="$hz" -v n0="$n0" -v n1="$n1" -v s0="$s0" -v s1="$s1" -v mode="$mode" -v state="$state" \
        'BEGIN { secs = s1 - s0; printf "cpu mode=%s seconds=%.1f ticks=%d pct=%.4f sched_ms=%.1f sched_pct=%.4f state=\"%s\"\n",
                 mode, secs, t, 100 * t / hz / secs, (n1 - n0) / 1e6, 100 * (n1 - n0) / 1e9 / secs, state }'
}
