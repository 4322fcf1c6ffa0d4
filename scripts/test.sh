#!/usr/bin/env bash
# Installs what is missing, builds Inkvane with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. The X11 tests start their
# own Xvfb and window manager on a free display and stop them again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test
build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DINKVANE_SANITIZE=ON -DINKVANE_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
