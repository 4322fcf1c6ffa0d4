#!/bin/bash
# Makes doc/docked-windows.png for the README: inkvane.exe under Wine, docked
# beneath the tests' conversation window "与 好友 聊天中" right after sending a
# doodle, on a private X server with openbox. It runs the Windows end-to-end
# test, which takes the picture from the screen after its send.
#
#   scripts/screenshot-windows.sh [BUILD_DIR]   (default: build-windows, made by scripts/build-windows.sh)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
out="$root/doc/docked-windows.png"
rm -f "$out"
cmake --build "$build" --target tst_win32_e2e inkvane inkvane_testwin_win32 >/dev/null
INKVANE_SCREENSHOT="Z:$out" ctest --test-dir "$build" -R '^tst_win32_e2e$' --output-on-failure >/dev/null || {
    echo "screenshot-windows.sh: the end-to-end run failed (ctest --test-dir $build -R tst_win32_e2e)" >&2
    exit 1
}
[ -s "$out" ] || { echo "screenshot-windows.sh: no picture was taken" >&2; exit 1; }
echo "wrote $out"
