#!/bin/bash
# Checks the Windows packages in the Wine prefix of a winesession.sh --script run:
#   check_packages.sh zip FILE.zip        unpacked, inkvane.exe starts with only what the ZIP holds
#   check_packages.sh installer FILE.exe  a silent install puts the program, a Start-menu entry
#                                         and an uninstaller in place; the uninstaller removes them
set -u
kind="$1"
package="$2"
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set" >&2; exit 1; }
[ -f "$package" ] || { echo "no package $package" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The X window of a Wine window with exactly this title; empty when there is none.
window_titled() {
    local w
    for w in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | sed 's/.*#//; s/,/ /g'); do
        if xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -qF "= \"$1\""; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

# Starts the program and waits for its main window.
starts() {
    wine "$1" >"$work/run.log" 2>&1 &
    for _ in $(seq 150); do
        window_titled "Inkvane v1.1" >/dev/null && return 0
        sleep 0.2
    done
    cat "$work/run.log" >&2
    return 1
}

case "$kind" in
zip)
    unzip -q "$package" -d "$work" || fail "cannot unpack $package"
    exe=$(find "$work" -name inkvane.exe | head -n 1)
    [ -n "$exe" ] || fail "no inkvane.exe in the ZIP"
    dir=$(dirname "$exe")
    for f in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll \
             libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        [ -f "$dir/$f" ] || fail "the ZIP lacks $f"
    done
    # Version and icon in the program's resources.
    rc=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null) || fail "cannot read the resources of inkvane.exe"
    grep -q 'VALUE "FileVersion", "1.1' <<<"$rc" || fail "no FileVersion 1.1 in inkvane.exe"
    grep -q 'VALUE "ProductVersion", "1.1' <<<"$rc" || fail "no ProductVersion 1.1 in inkvane.exe"
    grep -q 'RT_GROUP_ICON' <<<"$rc" || fail "no icon in inkvane.exe"
    # Nothing on the search path: only what the ZIP holds.
    unset WINEPATH
    starts "$exe" || fail "inkvane.exe from the ZIP showed no main window"
    echo "PASS: the ZIP holds every DLL and plugin; inkvane.exe runs from it in a fresh prefix"
    ;;
installer)
    wine "$package" /S >"$work/install.log" 2>&1 || fail "the installer failed: $(cat "$work/install.log")"
    wineserver -w
    installed="$WINEPREFIX/drive_c/Program Files/Inkvane"
    [ -f "$installed/inkvane.exe" ] || fail "no inkvane.exe in $installed"
    [ -f "$installed/platforms/qwindows.dll" ] || fail "no platform plugin installed"
    [ -f "$installed/Uninstall.exe" ] || fail "no uninstaller in $installed"
    link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Inkvane/Inkvane.lnk' | head -n 1)
    [ -n "$link" ] || fail "no Start-menu entry Inkvane"
    starts "$installed/inkvane.exe" || fail "the installed inkvane.exe showed no main window"
    wineserver -k
    wineserver -w
    wine "C:\\Program Files\\Inkvane\\Uninstall.exe" /S >"$work/uninstall.log" 2>&1
    # The uninstaller goes on from a copy of itself in the temporary folder.
    for _ in $(seq 150); do
        [ -e "$installed/inkvane.exe" ] || [ -e "$link" ] || break
        sleep 0.2
    done
    wineserver -w
    [ ! -e "$installed/inkvane.exe" ] || fail "the uninstaller left inkvane.exe"
    [ ! -e "$link" ] || fail "the uninstaller left the Start-menu entry"
    echo "PASS: installed with a Start-menu entry and an uninstaller, started, uninstalled"
    ;;
*)
    echo "usage: $0 zip|installer PACKAGE" >&2
    exit 2
    ;;
esac
