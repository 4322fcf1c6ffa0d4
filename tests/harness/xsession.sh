#!/bin/bash
# Runs a command on a private X server (Xvfb) with a window manager, then stops both.
#
#   xsession.sh [--wm openbox|xfwm4|metacity|none] [--screen WxH] [--keep-logs] -- command [args...]
#
# The screen is 1280x1024 unless --screen says otherwise (3840x2160 for a 4K desktop).
# Xvfb picks a free display itself (-displayfd). HOME and the XDG directories point
# into a temporary directory, so nothing of the user is read or written. The window
# manager, the session bus (xfwm4 and metacity) and Xvfb are stopped by process id.
# The command finds the window manager's process id in INKVANE_WM_PID and the
# command line that starts it again in INKVANE_WM_COMMAND (empty without one).
# The exit status is the command's (or 125 when the session could not be set up).
set -u

wm=openbox
screen=1280x1024
keep_logs=0
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) wm="${2:-}"; shift 2 ;;
        --wm=*) wm="${1#--wm=}"; shift ;;
        --screen) screen="${2:-}"; shift 2 ;;
        --screen=*) screen="${1#--screen=}"; shift ;;
        --keep-logs) keep_logs=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) echo "xsession.sh: unknown option '$1'" >&2; exit 125 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "xsession.sh: no command given (usage: xsession.sh --wm openbox -- command)" >&2
    exit 125
fi
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "xsession.sh: --screen wants WxH, not '$screen'" >&2; exit 125; }
case "$wm" in
    openbox|xfwm4|metacity|none) ;;
    *) echo "xsession.sh: unknown window manager '$wm' (openbox, xfwm4, metacity or none)" >&2; exit 125 ;;
esac

session=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-xsession.XXXXXX") || exit 125
xvfb_pid=
wm_pid=
bus_pid=

stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop_pid "$wm_pid"; wm_pid=
    stop_pid "$bus_pid"; bus_pid=
    stop_pid "$xvfb_pid"; xvfb_pid=
    if [ "$keep_logs" = 1 ]; then
        echo "xsession.sh: logs kept in $session" >&2
    else
        rm -rf "$session"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "xsession.sh: $*" >&2
    for log in "$session"/*.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 125
}

# A private home: the window manager's and the programs' settings live here.
export HOME="$session/home"
export XDG_CONFIG_HOME="$session/config"
export XDG_CACHE_HOME="$session/cache"
export XDG_DATA_HOME="$session/data"
export XDG_STATE_HOME="$session/state"
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY XAUTHORITY

# Xvfb writes its display number on the descriptor once it accepts connections.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset +extension XTEST \
    3>"$session/displayfd" >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
for _ in $(seq 200); do
    display=$(head -n 1 "$session/displayfd" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start"
    sleep 0.05
done
[ -n "$display" ] || fail "Xvfb gave no display number"
export DISPLAY=":$display"

# The window manager is ready once _NET_SUPPORTING_WM_CHECK names a live window.
wait_for_wm() {
    local check
    for _ in $(seq 200); do
        kill -0 "$wm_pid" 2>/dev/null || fail "$wm exited at start"
        check=$(xprop -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')
        if [ -n "$check" ] && xprop -id "$check" -notype _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 \
            && xprop -root -notype _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; then
            return 0
        fi
        sleep 0.05
    done
    fail "$wm did not become ready"
}

start_bus() {
    bus_info=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>"$session/bus.log") \
        || fail "no session bus (dbus-daemon)"
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)
    bus_pid=$(echo "$bus_info" | sed -n 2p)
}

wm_command=
case "$wm" in
    openbox)
        wm_command="openbox --sm-disable"
        ;;
    xfwm4)
        # Focus-stealing prevention on, through a private xfconf on a private bus.
        channel="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
        mkdir -p "$channel"
        cat >"$channel/xfwm4.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfwm4" version="1.0">
  <property name="general" type="empty">
    <property name="prevent_focus_stealing" type="bool" value="true"/>
    <property name="use_compositing" type="bool" value="false"/>
    <property name="box_move" type="bool" value="false"/>
  </property>
</channel>
XML
        start_bus
        wm_command="xfwm4 --compositor=off --sm-client-disable"
        ;;
    metacity)
        # GNOME's, with its own focus-stealing rules by _NET_WM_USER_TIME; its
        # settings come from GSettings, kept in memory on a private bus.
        start_bus
        export GSETTINGS_BACKEND=memory
        wm_command="metacity --sm-disable --no-composite"
        ;;
    none) ;;
esac
if [ -n "$wm_command" ]; then
    $wm_command >"$session/wm.log" 2>&1 &
    wm_pid=$!
    wait_for_wm
fi
export INKVANE_WM_PID="$wm_pid" INKVANE_WM_COMMAND="$wm_command"

"$@"
status=$?
exit "$status"
