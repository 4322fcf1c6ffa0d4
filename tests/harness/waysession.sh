#!/bin/bash
# Runs a command under a private, headless sway (Wayland, with XWayland on request), then stops it.
#
#   waysession.sh [--xwayland] [--screen WxH] [--keep-logs] -- command [args...]
#
# sway runs as an ordinary process on the headless backend with the pixman
# renderer, with its own runtime folder, home and configuration in a temporary
# directory. It refuses to run as root: under root it runs as the user nobody
# (setpriv), in folders that user owns, while the command keeps the caller's
# user and reaches the compositor through the socket's full path. The command
# finds WAYLAND_DISPLAY, SWAYSOCK (and DISPLAY with --xwayland) set, and the
# compositor's process id in INKVANE_COMPOSITOR_PID. Every process that the
# session started (each carries INKVANE_WAYSESSION in its environment) is
# stopped by process id at the end.
# The exit status is the command's, or 125 when the session could not be set up.
set -u

xwayland=0
screen=1280x1024
keep_logs=0
while [ $# -gt 0 ]; do
    case "$1" in
        --xwayland) xwayland=1; shift ;;
        --screen) screen="${2:-}"; shift 2 ;;
        --screen=*) screen="${1#--screen=}"; shift ;;
        --keep-logs) keep_logs=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) echo "waysession.sh: unknown option '$1'" >&2; exit 125 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "waysession.sh: no command given (usage: waysession.sh [--xwayland] -- command)" >&2
    exit 125
fi
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "waysession.sh: --screen wants WxH, not '$screen'" >&2; exit 125; }
command -v sway >/dev/null || { echo "waysession.sh: sway is not installed" >&2; exit 125; }

session=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-waysession.XXXXXX") || exit 125
# The compositor's user must reach its own folders inside.
chmod 711 "$session"
sway_pid=

. "$(dirname "$0")/stop-pids.sh"

# The processes that carry this session's mark, but for this script and the compositor.
session_pids() {
    local file pid
    for file in $(grep -lzx "INKVANE_WAYSESSION=$session" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] || [ "$pid" = "$sway_pid" ] || echo "$pid"
    done
}

cleanup() {
    stop_pids $(session_pids)
    [ -n "$sway_pid" ] && stop_pids "$sway_pid"
    sway_pid=
    # XWayland and what else sway started.
    stop_pids $(session_pids)
    if [ "$keep_logs" = 1 ]; then
        echo "waysession.sh: logs kept in $session" >&2
    else
        rm -rf "$session"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "waysession.sh: $*" >&2
    [ -s "$session/sway.log" ] && { echo "--- sway.log" >&2; tail -n 20 "$session/sway.log" >&2; }
    exit 125
}

# The compositor's own folders; under root they belong to nobody.
as_compositor=()
compositor_home="$session/compositor"
mkdir -p "$compositor_home/home" "$compositor_home/runtime" "$compositor_home/config/sway"
chmod 700 "$compositor_home/runtime"
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "running as root needs setpriv to start sway as nobody"
    chown -R nobody:nogroup "$compositor_home"
    chmod 711 "$compositor_home"
    as_compositor=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

# wlroots hands keymaps and buffers to its clients through /dev/shm; where its user
# cannot write there (a root made without it), newer sway crashes at the first key.
"${as_compositor[@]}" sh -c 'f=$(mktemp /dev/shm/inkvane-waysession.XXXXXX) && rm -f "$f"' 2>/dev/null \
    || fail "sway's user cannot write to /dev/shm, which wlroots needs"

width=${screen%x*}
height=${screen#*x}
cat >"$compositor_home/config/sway/config" <<CONF
# Made by waysession.sh: one headless output, windows with title bars, no bar.
# The other programs' windows open floating at their own size, as on a desktop
# of overlapping windows; Inkvane makes its own window floating itself.
output HEADLESS-1 mode --custom ${width}x${height} position 0 0
for_window [app_id="^(?!inkvane\$)"] floating enable
for_window [shell="xwayland"] floating enable
xwayland $([ "$xwayland" = 1 ] && echo force || echo disable)
CONF
if [ "$xwayland" = 1 ]; then
    # sway hands XWayland's display to the programs it starts.
    # XWayland lets in only its own user: the command's user is let in too.
    xhost=$(command -v xhost) || fail "--xwayland needs xhost (x11-xserver-utils)"
    echo "exec $xhost +si:localuser:$(id -un) >/dev/null && echo \$DISPLAY >$compositor_home/display.new && mv $compositor_home/display.new $compositor_home/display" \
        >>"$compositor_home/config/sway/config"
fi
cat >>"$compositor_home/config/sway/config" <<CONF
focus_on_window_activation focus
default_border normal 2
default_floating_border normal 2
font monospace 10
CONF

# The command's own runtime folder; the compositor's socket is named by its full path.
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -p "$XDG_RUNTIME_DIR" "$session/home" "$session/config" "$session/cache"
chmod 700 "$XDG_RUNTIME_DIR"
export HOME="$session/home" XDG_CONFIG_HOME="$session/config" XDG_CACHE_HOME="$session/cache"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK I3SOCK DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XAUTHORITY
export INKVANE_WAYSESSION="$session"
export NO_AT_BRIDGE=1 GTK_A11Y=none

env HOME="$compositor_home/home" XDG_RUNTIME_DIR="$compositor_home/runtime" \
    XDG_CONFIG_HOME="$compositor_home/config" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    "${as_compositor[@]}" sway --config "$compositor_home/config/sway/config" >"$session/sway.log" 2>&1 &
sway_pid=$!

# Ready once its Wayland socket is there and its IPC answers.
socket=
ipc=
for _ in $(seq 300); do
    kill -0 "$sway_pid" 2>/dev/null || fail "sway exited at start"
    if [ -z "$socket" ]; then
        for s in "$compositor_home/runtime"/wayland-[0-9]*; do
            [ -S "$s" ] && socket=$s && break
        done
    fi
    if [ -z "$ipc" ]; then
        for s in "$compositor_home/runtime"/sway-ipc.*.sock; do
            [ -S "$s" ] && ipc=$s && break
        done
    fi
    if [ -n "$socket" ] && [ -n "$ipc" ] && swaymsg -s "$ipc" -t get_version >/dev/null 2>&1; then
        break
    fi
    sleep 0.05
done
[ -n "$socket" ] || fail "sway made no Wayland socket within 15 s"
swaymsg -s "$ipc" -t get_version >/dev/null 2>&1 || fail "sway's IPC did not answer within 15 s"
export WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" INKVANE_COMPOSITOR_PID="$sway_pid"

if [ "$xwayland" = 1 ]; then
    display=
    for _ in $(seq 300); do
        kill -0 "$sway_pid" 2>/dev/null || fail "sway exited while XWayland started"
        display=$(sed -n 's/^:\([0-9][0-9]*\)$/\1/p' "$compositor_home/display" 2>/dev/null)
        if [ -n "$display" ] && [ -S "/tmp/.X11-unix/X$display" ]; then
            break
        fi
        sleep 0.05
    done
    [ -n "$display" ] || fail "sway started no XWayland within 15 s"
    export DISPLAY=":$display"
fi

"$@"
exit $?
