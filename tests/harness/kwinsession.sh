#!/bin/bash
# Runs a command under a private, headless KWin (Wayland, with XWayland on request), then stops it.
#
#   kwinsession.sh [--xwayland] [--screen WxH] [--inkvane PROGRAM] [--trust PROGRAM]... [--keep-logs]
#                  -- command [args...]
#
# KWin renders to a virtual output (--virtual) of the given size (1280x1024 unless
# --screen says otherwise), on its own session bus, with its own runtime folder,
# home, configuration and cache in a temporary directory; the command shares them.
# KWin keeps some interfaces for the programs whose desktop entry asks for them, and
# finds the entry by the absolute path in its Exec= (compared with the client's
# /proc/PID/exe). --inkvane PROGRAM installs Inkvane's own desktop entry
# (packaging/inkvane.desktop) for that executable, as the package does for
# /usr/bin/inkvane. --trust PROGRAM writes an entry for a test tool granting the
# window-management and fake-input Wayland interfaces and the ScreenShot2 D-Bus
# interface. The command finds WAYLAND_DISPLAY,
# DBUS_SESSION_BUS_ADDRESS, XDG_CURRENT_DESKTOP=KDE, KDE_SESSION_VERSION (KWin's
# major version), INKVANE_KWIN_VERSION (its full version), the compositor's process
# id in INKVANE_COMPOSITOR_PID, and with --xwayland DISPLAY (and XAUTHORITY when
# KWin made one). Every process that the session started (each carries
# INKVANE_KWINSESSION in its environment) is stopped by process id at the end,
# then the session bus.
# The exit status is the command's, or 125 when the session could not be set up.
set -u

xwayland=0
screen=1280x1024
keep_logs=0
trusted=()
inkvane=
while [ $# -gt 0 ]; do
    case "$1" in
        --xwayland) xwayland=1; shift ;;
        --screen) screen="${2:-}"; shift 2 ;;
        --screen=*) screen="${1#--screen=}"; shift ;;
        --inkvane) inkvane="${2:-}"; shift 2 ;;
        --inkvane=*) inkvane="${1#--inkvane=}"; shift ;;
        --trust) trusted+=("${2:-}"); shift 2 ;;
        --trust=*) trusted+=("${1#--trust=}"); shift ;;
        --keep-logs) keep_logs=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
        *) echo "kwinsession.sh: unknown option '$1'" >&2; exit 125 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "kwinsession.sh: no command given (usage: kwinsession.sh [--xwayland] -- command)" >&2
    exit 125
fi
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "kwinsession.sh: --screen wants WxH, not '$screen'" >&2; exit 125; }
kwin=$(command -v kwin_wayland) || { echo "kwinsession.sh: kwin_wayland is not installed" >&2; exit 125; }
command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null \
    || { echo "kwinsession.sh: dbus-daemon and dbus-send are needed" >&2; exit 125; }

session=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-kwinsession.XXXXXX") || exit 125
kwin_pid=
bus_pid=

. "$(dirname "$0")/stop-pids.sh"

# The processes that carry this session's mark, but for this script, KWin and the bus.
session_pids() {
    local file pid
    for file in $(grep -lzx "INKVANE_KWINSESSION=$session" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] || [ "$pid" = "$kwin_pid" ] || [ "$pid" = "$bus_pid" ] || echo "$pid"
    done
}

cleanup() {
    stop_pids $(session_pids)
    [ -n "$kwin_pid" ] && stop_pids "$kwin_pid"
    kwin_pid=
    # XWayland and what else KWin or the bus started.
    stop_pids $(session_pids)
    [ -n "$bus_pid" ] && stop_pids "$bus_pid"
    bus_pid=
    if [ "$keep_logs" = 1 ]; then
        echo "kwinsession.sh: logs kept in $session" >&2
    else
        rm -rf "$session"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "kwinsession.sh: $*" >&2
    [ -s "$session/kwin.log" ] && { echo "--- kwin.log" >&2; grep -v XKB "$session/kwin.log" | tail -n 20 >&2; }
    exit 125
}

export XDG_RUNTIME_DIR="$session/runtime"
mkdir -p "$XDG_RUNTIME_DIR" "$session/home" "$session/config" "$session/cache" "$session/data/applications"
chmod 700 "$XDG_RUNTIME_DIR"
export HOME="$session/home" XDG_CONFIG_HOME="$session/config" XDG_CACHE_HOME="$session/cache"
export XDG_DATA_DIRS="$session/data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK I3SOCK DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XAUTHORITY
export INKVANE_KWINSESSION="$session"
export NO_AT_BRIDGE=1 GTK_A11Y=none QT_ACCESSIBILITY=0

# Debian gives kwin_wayland a file capability (12: cap_sys_resource, 13:
# cap_sys_nice, to raise its scheduling limits and priority). Where that capability is outside the bounding set, as in a
# container or under a restricted root, the kernel refuses to exec the program at
# all ("Operation not permitted", status 126); a plain copy has no file capability
# and runs the same, only without the raised limits.
if ! "$kwin" --version >/dev/null 2>&1; then
    cp "$kwin" "$session/kwin_wayland" || fail "cannot copy $kwin"
    kwin="$session/kwin_wayland"
    "$kwin" --version >/dev/null 2>&1 || fail "$kwin does not start"
fi
version=$("$kwin" --version 2>/dev/null | sed -n 's/^kwin \([0-9][0-9.]*\).*/\1/p')
[ -n "$version" ] || fail "cannot read KWin's version"
major=${version%%.*}

if [ -n "$inkvane" ]; then
    [[ "$inkvane" = /* ]] && [ -x "$inkvane" ] || fail "--inkvane wants the absolute path of the program, not '$inkvane'"
    entry="$(dirname "$0")/../../packaging/inkvane.desktop"
    [ -f "$entry" ] || fail "Inkvane's desktop entry is not at $entry"
    sed "s|^Exec=.*|Exec=$(readlink -f "$inkvane")|" "$entry" >"$session/data/applications/inkvane.desktop"
fi
for program in "${trusted[@]}"; do
    [[ "$program" = /* ]] && [ -x "$program" ] || fail "--trust wants the absolute path of a program, not '$program'"
    name=$(basename "$program" | tr -c 'A-Za-z0-9_\n-' '_')
    cat >"$session/data/applications/inkvane-trusted-$name.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=$name
Exec=$(readlink -f "$program")
X-KDE-Wayland-Interfaces=org_kde_plasma_window_management,org_kde_kwin_fake_input
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
ENTRY
done
# KDE's service cache (KF6's at least) lists only the applications of a menu; a
# Plasma session brings its own, here one menu holds them all.
mkdir -p "$XDG_CONFIG_HOME/menus"
cat >"$XDG_CONFIG_HOME/menus/applications.menu" <<'MENU'
<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN" "http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <Include><All/></Include>
</Menu>
MENU
for tool in kbuildsycoca$major kbuildsycoca5; do
    if command -v "$tool" >/dev/null; then
        "$tool" --noincremental >"$session/sycoca.log" 2>&1 || fail "$tool failed: $(tail -n 3 "$session/sycoca.log")"
        break
    fi
done

# --fork with --print-pid prints the daemon's own process id once it listens.
bus_pid=$(dbus-daemon --session --address="unix:path=$session/bus" --fork --print-pid 2>"$session/bus.log") \
    || fail "the session bus did not start: $(cat "$session/bus.log")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$session/bus"

width=${screen%x*}
height=${screen#*x}
socket="inkvane-kwin-${session##*.}"
kwin_args=(--virtual --width "$width" --height "$height" --no-lockscreen --socket "$socket")
if [ "$xwayland" = 1 ]; then
    # KWin puts XWayland's socket there but does not make the folder, which a
    # fresh system root (a chroot's /tmp) may lack.
    # (A session started beside this one may make it at the same moment.)
    if [ ! -d /tmp/.X11-unix ]; then
        mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || [ -d /tmp/.X11-unix ] \
            || fail "/tmp/.X11-unix is missing and cannot be made"
    fi
    # KWin hands XWayland's display to the programs it starts.
    kwin_args+=(--xwayland "$session/note-display.sh")
    cat >"$session/note-display.sh" <<'NOTE'
#!/bin/sh
printf '%s\n%s\n' "$DISPLAY" "${XAUTHORITY:-}" >"$INKVANE_KWINSESSION/display.new" &&
    mv "$INKVANE_KWINSESSION/display.new" "$INKVANE_KWINSESSION/display"
NOTE
    chmod +x "$session/note-display.sh"
fi
"$kwin" "${kwin_args[@]}" >"$session/kwin.log" 2>&1 &
kwin_pid=$!

# Ready once its Wayland socket is there and it owns its name on the bus.
has_kwin() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.KWin 2>/dev/null | grep -q 'boolean true'
}
ready=
for _ in $(seq 300); do
    kill -0 "$kwin_pid" 2>/dev/null || fail "KWin exited at start"
    if [ -S "$XDG_RUNTIME_DIR/$socket" ] && has_kwin; then
        ready=1
        break
    fi
    sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "KWin made no Wayland socket within 15 s"
[ -n "$ready" ] || fail "KWin did not appear on the session bus within 15 s"
export WAYLAND_DISPLAY="$socket" INKVANE_COMPOSITOR_PID="$kwin_pid"
export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION="$major" INKVANE_KWIN_VERSION="$version"

if [ "$xwayland" = 1 ]; then
    display=
    for _ in $(seq 300); do
        kill -0 "$kwin_pid" 2>/dev/null || fail "KWin exited while XWayland started"
        display=$(sed -n '1s/^:\([0-9][0-9]*\)$/\1/p' "$session/display" 2>/dev/null)
        if [ -n "$display" ] && [ -S "/tmp/.X11-unix/X$display" ]; then
            break
        fi
        display=
        sleep 0.05
    done
    [ -n "$display" ] || fail "KWin started no XWayland within 15 s"
    export DISPLAY=":$display"
    xauthority=$(sed -n '2p' "$session/display")
    [ -n "$xauthority" ] && export XAUTHORITY="$xauthority"
fi

"$@"
exit $?
