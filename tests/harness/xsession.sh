#!/bin/bash
# Runs a command on a private X server (Xvfb) with a window manager, then stops both.
#
#   xsession.sh [--wm openbox|xfwm4|metacity|fluxbox|none] [--screen WxH]
#               [--monitors WxH+X+Y,...] [--keep-logs] -- command [args...]
#
# The screen is 1280x1024 unless --screen says otherwise (3840x2160 for a 4K desktop).
# --monitors splits it into RandR monitors (as `xrandr --setmonitor` does) before the
# window manager starts; Xvfb runs with -noreset, so they stay when clients leave.
# Xvfb picks a free display itself (-displayfd). HOME and the XDG directories point
# into a temporary directory, so nothing of the user is read or written. The window
# manager, the session bus (xfwm4 and metacity) and Xvfb are stopped by process id,
# and so is every process still running that the session started (each carries the
# session's own INKVANE_XSESSION in its environment), whoever started it: services
# the bus started, programs the command left behind. GTK's accessibility bridge is
# off, so no accessibility bus is started at all.
# The command finds the window manager's process id in INKVANE_WM_PID and the
# command line that starts it again in INKVANE_WM_COMMAND (empty without one).
# The exit status is the command's (or 125 when the session could not be set up).
set -u

wm=openbox
screen=1280x1024
monitors=
keep_logs=0
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) wm="${2:-}"; shift 2 ;;
        --wm=*) wm="${1#--wm=}"; shift ;;
        --screen) screen="${2:-}"; shift 2 ;;
        --screen=*) screen="${1#--screen=}"; shift ;;
        --monitors) monitors="${2:-}"; shift 2 ;;
        --monitors=*) monitors="${1#--monitors=}"; shift ;;
        --keep-logs) keep_logs=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        *) echo "xsession.sh: unknown option '$1'" >&2; exit 125 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "xsession.sh: no command given (usage: xsession.sh --wm openbox -- command)" >&2
    exit 125
fi
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "xsession.sh: --screen wants WxH, not '$screen'" >&2; exit 125; }
[[ -z "$monitors" || "$monitors" =~ ^[0-9]+x[0-9]+\+[0-9]+\+[0-9]+(,[0-9]+x[0-9]+\+[0-9]+\+[0-9]+)*$ ]] \
    || { echo "xsession.sh: --monitors wants WxH+X+Y,..., not '$monitors'" >&2; exit 125; }
case "$wm" in
    openbox|xfwm4|metacity|fluxbox|none) ;;
    *) echo "xsession.sh: unknown window manager '$wm' (openbox, xfwm4, metacity, fluxbox or none)" >&2; exit 125 ;;
esac

session=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-xsession.XXXXXX") || exit 125
xvfb_pid=
wm_pid=
bus_pid=

. "$(dirname "$0")/stop-pids.sh"

stop_pid() {
    [ -n "$1" ] && stop_pids "$1"
    return 0
}

# The processes that carry this session's mark, but for this script and Xvfb.
session_pids() {
    local file pid
    for file in $(grep -lzx "INKVANE_XSESSION=$session" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] || [ "$pid" = "$xvfb_pid" ] || echo "$pid"
    done
}

cleanup() {
    stop_pid "$wm_pid"; wm_pid=
    # What the command left behind, then the bus, then what the bus started.
    stop_pids $(session_pids)
    stop_pid "$bus_pid"; bus_pid=
    stop_pids $(session_pids)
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
export INKVANE_XSESSION="$session"
# GTK programs (the window managers, the clipboard manager, the test clients) would
# otherwise have the bus start an accessibility bus of its own.
export NO_AT_BRIDGE=1 GTK_A11Y=none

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

# The first monitor takes over Xvfb's one output, the others show no output.
if [ -n "$monitors" ]; then
    output=screen
    index=0
    for monitor in ${monitors//,/ }; do
        size=${monitor%%+*} origin=${monitor#*+}
        xrandr --setmonitor "inkvane-$index" "${size%x*}/0x${size#*x}/0+${origin}" "$output" \
            >>"$session/xrandr.log" 2>&1 || fail "xrandr could not make monitor $monitor"
        output=none
        index=$((index + 1))
    done
fi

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

# The bus stays this script's child, so that its process id is the one to stop.
start_bus() {
    local address=
    dbus-daemon --session --nofork --print-address=3 3>"$session/bus.address" >"$session/bus.log" 2>&1 &
    bus_pid=$!
    for _ in $(seq 200); do
        address=$(head -n 1 "$session/bus.address" 2>/dev/null)
        [ -n "$address" ] && break
        kill -0 "$bus_pid" 2>/dev/null || fail "no session bus (dbus-daemon)"
        sleep 0.05
    done
    [ -n "$address" ] || fail "the session bus gave no address"
    export DBUS_SESSION_BUS_ADDRESS="$address"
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
    fluxbox)
        # Its default settings, written to the private home at its first start.
        wm_command="fluxbox"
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
