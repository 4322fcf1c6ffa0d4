#!/usr/bin/env bash
# Runs a chosen set of tests again and again on a busy machine and prints, per
# test, how often it passed: the check for tests that pass only when the machine
# is idle.
#
#   scripts/flaky.sh [options] [-R regex]
#
#   --build DIR    the CTest build folder (build-test/; build-windows/ for the Windows tests)
#   --rounds N     how many times each test runs (10)
#   -R REGEX       the tests to run, as ctest -R takes it (all of the folder's tests)
#   -E REGEX       tests left out, as ctest -E takes it
#   -j N           tests at once within a round (as scripts/test.sh: the CPUs, at most 8)
#   --pin CPUS     runs the tests on these CPUs only (taskset -c, e.g. 0,1 for two cores)
#   --spinners N   busy processes beside the tests (one per CPU); 0 for none
#   --xservers N   other X servers, each with openbox, on the lowest free display numbers (3)
#   --keep DIR     keeps every round's output in DIR (else a temporary folder, removed
#                  at the end unless a test failed)
#
# The load is started before the first round and stopped by process id after
# the last. Exits non-zero when any test failed in any round.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build-test"
rounds=10
regex=
exclude=
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
pin=
spinners=$(nproc)
xservers=3
keep=
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$(cd "$2" && pwd)"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        -R) regex="$2"; shift 2 ;;
        -E) exclude="$2"; shift 2 ;;
        -j) jobs="$2"; shift 2 ;;
        --pin) pin="$2"; shift 2 ;;
        --spinners) spinners="$2"; shift 2 ;;
        --xservers) xservers="$2"; shift 2 ;;
        --keep) keep="$2"; shift 2 ;;
        -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
        *) echo "flaky.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
    esac
done
[ -f "$build/CTestTestfile.cmake" ] || { echo "flaky.sh: $build is no CTest build folder (build it first)" >&2; exit 2; }
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "flaky.sh: --rounds wants a positive number" >&2; exit 2; }

select=()
[ -n "$regex" ] && select+=(-R "$regex")
[ -n "$exclude" ] && select+=(-E "$exclude")
mapfile -t tests < <(ctest --test-dir "$build" -N "${select[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
[ ${#tests[@]} -gt 0 ] || { echo "flaky.sh: no test matches" >&2; exit 2; }

if [ -n "$keep" ]; then
    logs="$keep"
    mkdir -p "$logs"
else
    logs=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-flaky.XXXXXX")
fi
load_pids=()
home=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-flaky-home.XXXXXX")

stop_load() {
    local pid
    [ ${#load_pids[@]} -gt 0 ] || return 0
    kill -TERM "${load_pids[@]}" 2>/dev/null || true
    for pid in "${load_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    load_pids=()
}
trap 'stop_load; rm -rf "$home"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One busy process per CPU, each a shell that only counts.
for _ in $(seq "$spinners"); do
    sh -c 'while :; do :; done' &
    load_pids+=($!)
done

# Other X servers on the lowest display numbers no one uses, each with a window manager.
display=0
started_x=0
while [ "$started_x" -lt "$xservers" ] && [ "$display" -lt 100 ]; do
    if [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; then
        display=$((display + 1))
        continue
    fi
    ready="$home/ready.$display"
    Xvfb ":$display" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 200); do
        [ -s "$ready" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -s "$ready" ]; then
        load_pids+=("$pid")
        HOME="$home" XDG_CONFIG_HOME="$home/config" DISPLAY=":$display" openbox --sm-disable >/dev/null 2>&1 &
        load_pids+=($!)
        started_x=$((started_x + 1))
    else
        # Taken by someone meanwhile (or not startable): try the next one.
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    display=$((display + 1))
done

runner=()
[ -n "$pin" ] && runner=(taskset -c "$pin")
echo "flaky.sh: ${#tests[@]} tests, $rounds rounds, $jobs at once${pin:+, pinned to CPUs $pin}; load: $spinners busy processes, $started_x other X servers"

declare -A passed=()
for test in "${tests[@]}"; do passed[$test]=0; done
started=$SECONDS
for round in $(seq "$rounds"); do
    out="$logs/round-$round.txt"
    "${runner[@]}" ctest --test-dir "$build" --output-on-failure -j"$jobs" "${select[@]}" >"$out" 2>&1 || true
    failed_now=()
    for test in "${tests[@]}"; do
        if grep -qE "Test +#[0-9]+: $test \.+ +Passed" "$out"; then
            passed[$test]=$(( ${passed[$test]} + 1 ))
        else
            failed_now+=("$test")
        fi
    done
    echo "round $round/$rounds ($(( SECONDS - started ))s): ${#failed_now[@]} failed${failed_now[*]:+: ${failed_now[*]}}"
done
stop_load

echo
printf '%-44s %s\n' "test" "passed"
all=0
for test in "${tests[@]}"; do
    printf '%-44s %d/%d\n' "$test" "${passed[$test]}" "$rounds"
    [ "${passed[$test]}" -eq "$rounds" ] || all=1
done
if [ "$all" -eq 0 ]; then
    [ -z "$keep" ] && rm -rf "$logs"
    echo "==> Every test passed all $rounds rounds. ($(( SECONDS - started ))s)"
else
    echo "==> Some tests failed; each round's output is in $logs ($(( SECONDS - started ))s)"
fi
exit "$all"
