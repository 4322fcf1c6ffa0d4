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

# Each package stays small: stripped binaries, no debug information.
limit=12000000
size=$(stat -c %s "$package")
[ "$size" -lt "$limit" ] || fail "$package is $size bytes, not under 12 MB"
echo "$(basename "$package"): $size bytes"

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

# Starts the program (with the environment given after it) and waits for its main window.
starts() {
    env "${@:2}" wine "$1" >"$work/run.log" 2>&1 &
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
    for f in LICENSE.txt translations/qtbase_zh_CN.qm translations/qtbase_de.qm; do
        [ -f "$dir/$f" ] || fail "the ZIP lacks $f"
    done
    # Stripped: no debug sections and no symbols, only the link to the debug file kept in the build.
    while IFS= read -r -d '' binary; do
        sections=$(x86_64-w64-mingw32-objdump -h "$binary") || fail "cannot read $binary"
        ! grep -q '\.debug_' <<<"$sections" || fail "$(basename "$binary") carries debug information"
        grep -q '\.gnu_debuglink' <<<"$sections" || fail "$(basename "$binary") has no link to its debug file"
    done < <(find "$dir" \( -name '*.exe' -o -name '*.dll' \) -print0)
    # The manifest in the program's resources, where it is kept as plain text.
    for part in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>' \
                '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
                '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>' \
                'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
        grep -aqF "$part" "$exe" || fail "the manifest of inkvane.exe lacks $part"
    done
    # Version and icon in the program's resources.
    rc=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null) || fail "cannot read the resources of inkvane.exe"
    grep -q 'VALUE "FileVersion", "1.1' <<<"$rc" || fail "no FileVersion 1.1 in inkvane.exe"
    grep -q 'VALUE "ProductVersion", "1.1' <<<"$rc" || fail "no ProductVersion 1.1 in inkvane.exe"
    grep -q 'RT_GROUP_ICON' <<<"$rc" || fail "no icon in inkvane.exe"
    # Nothing on the search path: only what the ZIP holds.
    unset WINEPATH
    # The command line, its output redirected as from a script: the answers go to the streams.
    version=$(wine "$exe" --version 2>/dev/null | tr -d '\r') || fail "inkvane.exe --version failed"
    [ "$version" = "inkvane 1.1" ] || fail "inkvane.exe --version said '$version'"
    wine "$exe" --bogus >/dev/null 2>"$work/bogus.err"
    status=$?
    [ "$status" -eq 2 ] || fail "inkvane.exe --bogus ended with status $status, not 2"
    grep -qF "inkvane: unknown option '--bogus'" "$work/bogus.err" || fail "inkvane.exe --bogus did not name it"
    starts "$exe" || fail "inkvane.exe from the ZIP showed no main window"
    # Qt's translations beside the program: under a Chinese locale, "颜色" opens a Chinese colour dialog.
    wineserver -k
    wineserver -w
    starts "$exe" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 || fail "inkvane.exe showed no main window under zh_CN"
    main=$(window_titled "Inkvane v1.1")
    eval "$(xdotool getwindowgeometry --shell "$main")"
    dialog=
    for _ in 1 2 3; do
        # "颜色" in the toolbar, below the caption that Wine draws inside the window.
        xdotool mousemove $((X + 239)) $((Y + 35)) click 1
        for _ in $(seq 50); do
            dialog=$(window_titled "选择颜色") && break
            sleep 0.2
        done
        [ -n "$dialog" ] && break
    done
    [ -n "$dialog" ] || fail "no colour dialog titled 选择颜色 under zh_CN"
    echo "PASS: the ZIP holds every DLL and plugin, stripped, and the translations; inkvane.exe runs from it in a fresh prefix"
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
