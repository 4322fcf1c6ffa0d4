#!/usr/bin/env bash
# Writes src/resources/windows/inkvane.ico from the window icon's XPM images,
# with the xpm2ico tool of a Linux build (default: build-test, made by scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
cmake --build "$build" --target inkvane_xpm2ico >/dev/null
res="$root/src/resources"
"$build/packaging/inkvane_xpm2ico" "$res/windows/inkvane.ico" \
    "$res/inkvane-16.xpm" "$res/inkvane-32.xpm" "$res/inkvane-48.xpm" "$res/inkvane-64.xpm" "$res/inkvane-128.xpm"
echo "wrote $res/windows/inkvane.ico"
