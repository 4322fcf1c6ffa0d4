#!/usr/bin/env bash
# Installs what is missing, builds Inkvane with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. The X11 tests start their
# own Xvfb and window manager on a free display and stop them again.
# The last line says plainly whether everything passed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-test"
started=$SECONDS

summary() {
    local minutes=$(( (SECONDS - started) / 60 )) seconds=$(( (SECONDS - started) % 60 ))
    echo
    echo "==> $* (${minutes}m${seconds}s)"
}

"$root/scripts/deps.sh" test || { summary "FAILED: the packages the tests need could not be installed"; exit 1; }
if ! cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DINKVANE_SANITIZE=ON -DINKVANE_TESTS=ON >/dev/null \
    || ! cmake --build "$build" -j"$(nproc)"; then
    summary "FAILED: the build did not succeed (the compiler's messages are above)"
    exit 1
fi
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" || status=$?
failed_log="$build/Testing/Temporary/LastTestsFailed.log"
total=$(ctest --test-dir "$build" -N "$@" | sed -n 's/^Total Tests: //p')
if [ "$status" -eq 0 ]; then
    summary "All ${total:-the} tests passed."
else
    failed=$( [ -s "$failed_log" ] && cut -d: -f2 "$failed_log" | paste -sd ' ' )
    summary "FAILED: ${failed:-ctest exited with status $status} (their output is above)"
fi
exit "$status"
