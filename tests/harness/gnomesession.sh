#!/bin/bash
# Runs a command under a private, headless GNOME Shell (Wayland), then stops it.
#
#   gnomesession.sh [--extensions DIR] [--screen WxH] [--keep-logs] -- command [args...]
#
# GNOME Shell runs as a headless Wayland compositor on a virtual monitor
# (1600x1000 unless --screen says otherwise), with its own runtime folder, home,
# settings (GSettings' keyfile backend, in the private configuration folder) and
# two private buses: a session bus, and a second dbus-daemon in the place of the
# system bus, without which the Shell stops at start. Every extension folder in
# DIR (one folder per extension, named by its uuid) is installed for the session
# and turned on before the Shell starts, beside a test helper that puts the Shell
# into its unsafe mode, so that the tests may take screenshots through
# org.gnome.Shell.Screenshot and look at the Shell with org.gnome.Shell.Eval.
# The Shell is ready once its Wayland socket is there and each extension of DIR
# made for this Shell's version is running. The command finds WAYLAND_DISPLAY
# (the socket's full path), DBUS_SESSION_BUS_ADDRESS, XDG_CURRENT_DESKTOP=GNOME,
# and the Shell's process id in INKVANE_COMPOSITOR_PID. Every process that the
# session started (each carries INKVANE_GNOMESESSION in its environment) is
# stopped by process id at the end.
# The exit status is the command's; 125 when gnome-shell or another tool is
# not installed (the tests are skipped then), 1 when the session could not be set up.
set -u

extensions=
screen=1600x1000
keep_logs=0
while [ $# -gt 0 ]; do
    case "$1" in
        --extensions) extensions="${2:-}"; shift 2 ;;
        --extensions=*) extensions="${1#--extensions=}"; shift ;;
        --screen) screen="${2:-}"; shift 2 ;;
        --screen=*) screen="${1#--screen=}"; shift ;;
        --keep-logs) keep_logs=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
        *) echo "gnomesession.sh: unknown option '$1'" >&2; exit 1 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "gnomesession.sh: no command given (usage: gnomesession.sh [--extensions DIR] -- command)" >&2
    exit 1
fi
[[ "$screen" =~ ^[0-9]+x[0-9]+$ ]] || { echo "gnomesession.sh: --screen wants WxH, not '$screen'" >&2; exit 1; }
for tool in gnome-shell dbus-daemon gsettings gdbus; do
    command -v "$tool" >/dev/null || { echo "gnomesession.sh: $tool is not installed" >&2; exit 125; }
done
[ -z "$extensions" ] || [ -d "$extensions" ] || { echo "gnomesession.sh: no folder $extensions" >&2; exit 1; }

session=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-gnomesession.XXXXXX") || exit 1
shell_pid=
bus_pids=()

. "$(dirname "$0")/stop-pids.sh"

# The processes that carry this session's mark, but for this script, the Shell and the buses.
session_pids() {
    local file pid
    for file in $(grep -lzx "INKVANE_GNOMESESSION=$session" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        case " $$ $shell_pid ${bus_pids[*]} " in
            *" $pid "*) ;;
            *) echo "$pid" ;;
        esac
    done
}

# Runs JavaScript in the Shell (unsafe mode, from the test helper); prints its JSON result.
shell_eval() {
    gdbus call --session --timeout 10 --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null
}

cleanup() {
    # What the command left behind, then the Shell, then the buses and what they started.
    stop_pids $(session_pids)
    if [ -n "$shell_pid" ]; then
        # A signal makes the headless Shell crash on its way out; asked, it ends cleanly.
        shell_eval "global.context.terminate()" >/dev/null
        for _ in $(seq 50); do
            kill -0 "$shell_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop_pids "$shell_pid"
    fi
    shell_pid=
    stop_pids $(session_pids)
    [ ${#bus_pids[@]} -gt 0 ] && stop_pids "${bus_pids[@]}"
    bus_pids=()
    stop_pids $(session_pids)
    if [ "$keep_logs" = 1 ]; then
        echo "gnomesession.sh: logs kept in $session" >&2
    else
        rm -rf "$session"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "gnomesession.sh: $*" >&2
    [ -s "$session/shell.log" ] && { echo "--- shell.log" >&2; tail -n 30 "$session/shell.log" >&2; }
    exit 1
}

# The command's own folders.
export HOME="$session/home"
export XDG_CONFIG_HOME="$session/config"
export XDG_CACHE_HOME="$session/cache"
export XDG_DATA_HOME="$session/data"
export XDG_STATE_HOME="$session/state"
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS SESSION_MANAGER XAUTHORITY
export INKVANE_GNOMESESSION="$session"
export NO_AT_BRIDGE=1 GTK_A11Y=none
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome

# The Shell's own folders. Under root the Shell runs as nobody (a Shell of
# root's warns of it on the screen), in folders that user owns; the command
# keeps the caller's user and reaches the Shell through the socket's full path.
shell_home="$session/shell"
shell_env=(HOME="$shell_home/home" XDG_CONFIG_HOME="$shell_home/config" XDG_CACHE_HOME="$shell_home/cache"
           XDG_DATA_HOME="$shell_home/data" XDG_STATE_HOME="$shell_home/state" XDG_RUNTIME_DIR="$shell_home/runtime"
           GSETTINGS_BACKEND=keyfile)
mkdir -p "$shell_home"/{home,config,cache,state,runtime,shots} "$shell_home/data/gnome-shell/extensions"
chmod 700 "$shell_home/runtime"
as_shell=()
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || fail "running as root needs setpriv to start the Shell as nobody"
    as_shell=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    chmod 711 "$session"
fi
# The tests' screenshots: the Shell writes them here.
chmod 1777 "$shell_home/shots"
export INKVANE_SHOTS_DIR="$shell_home/shots"

# A bus that lets in every user of this machine: under root the Shell and the
# test programs may run as different users.
bus_config() {
    cat <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:dir=$session/buses</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

# Starts a bus and prints its address; the bus stays this script's child.
start_bus() {
    local kind=$1 address=
    bus_config "$kind" >"$session/$kind-bus.conf"
    dbus-daemon --config-file="$session/$kind-bus.conf" --nofork --print-address=3 \
        3>"$session/$kind-bus.address" >"$session/$kind-bus.log" 2>&1 &
    bus_pids+=($!)
    for _ in $(seq 200); do
        address=$(head -n 1 "$session/$kind-bus.address" 2>/dev/null)
        [ -n "$address" ] && break
        kill -0 "${bus_pids[-1]}" 2>/dev/null || fail "the $kind bus (dbus-daemon) did not start"
        sleep 0.05
    done
    [ -n "$address" ] || fail "the $kind bus gave no address within 10 s"
    echo "$address"
}
mkdir -p "$session/buses"
chmod 755 "$session/buses"
start_bus session >"$session/session.address" || exit 1
DBUS_SESSION_BUS_ADDRESS=$(cat "$session/session.address")
start_bus system >"$session/system.address" || exit 1
system_bus=$(cat "$session/system.address")
export DBUS_SESSION_BUS_ADDRESS

# The test helper: unsafe mode lets the tests call the Shell's Screenshot and Eval.
tools=inkvane-test-tools@example.org
tools_dir="$shell_home/data/gnome-shell/extensions/$tools"
mkdir -p "$tools_dir"
version=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9][0-9]*\).*/\1/p')
[ -n "$version" ] || fail "gnome-shell gave no version"
cat >"$tools_dir/metadata.json" <<JSON
{ "uuid": "$tools", "name": "Inkvane test tools", "description": "Unsafe mode for tests", "shell-version": ["$version"] }
JSON
if [ "$version" -ge 45 ]; then
    cat >"$tools_dir/extension.js" <<'JS'
import { Extension } from 'resource:///org/gnome/shell/extensions/extension.js';
export default class TestTools extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
JS
else
    cat >"$tools_dir/extension.js" <<'JS'
function init() {
    return {
        enable() { global.context.unsafe_mode = true; },
        disable() { global.context.unsafe_mode = false; },
    };
}
JS
fi

# Every extension of DIR, and which of them are made for this Shell.
enabled=("'$tools'")
wanted=()
if [ -n "$extensions" ]; then
    for dir in "$extensions"/*/; do
        uuid=$(basename "$dir")
        [ -f "$dir/metadata.json" ] || continue
        cp -r "$dir" "$shell_home/data/gnome-shell/extensions/"
        enabled+=("'$uuid'")
        grep -q "\"$version\"" "$dir/metadata.json" && wanted+=("$uuid")
    done
fi
list=$(IFS=,; echo "[${enabled[*]}]")
env "${shell_env[@]}" gsettings set org.gnome.shell enabled-extensions "$list" \
    || fail "gsettings could not turn the extensions on"
# No welcome tour on the first start, which would take the focus.
env "${shell_env[@]}" gsettings set org.gnome.shell welcome-dialog-last-shown-version "'$version'" 2>/dev/null || true
[ ${#as_shell[@]} -gt 0 ] && chown -R nobody:nogroup "$shell_home"

width=${screen%x*}
height=${screen#*x}
name="inkvane-gnome-$$"
# No core file: a Shell that crashes on its way out would leave hundreds of megabytes.
ulimit -c 0
env "${shell_env[@]}" DBUS_SYSTEM_BUS_ADDRESS="$system_bus" "${as_shell[@]}" \
    gnome-shell --headless --wayland --no-x11 --sm-disable --virtual-monitor "${width}x${height}" \
    --wayland-display "$name" >"$session/shell.log" 2>&1 &
shell_pid=$!

# Ready once its socket is there, its bus name answers and the extensions run.
socket="$shell_home/runtime/$name"
extension_running() {
    # State 1 is ENABLED (running); an extension that failed to load has another.
    gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Extensions.GetExtensionInfo "$1" 2>/dev/null | grep -q "'state': <1.0>"
}
ready=
deadline=$((SECONDS + 30))
while [ $SECONDS -lt $deadline ]; do
    kill -0 "$shell_pid" 2>/dev/null || fail "gnome-shell exited at start"
    if [ -S "$socket" ] && extension_running "$tools"; then
        ready=1
        for uuid in "${wanted[@]}"; do
            extension_running "$uuid" || ready=
        done
        [ -n "$ready" ] && break
    fi
    sleep 0.05
done
[ -S "$socket" ] || fail "gnome-shell made no Wayland socket within 30 s"
if [ -z "$ready" ]; then
    for uuid in "$tools" "${wanted[@]}"; do
        extension_running "$uuid" || echo "gnomesession.sh: extension $uuid: $(gdbus call --session \
            --dest org.gnome.Shell --object-path /org/gnome/Shell \
            --method org.gnome.Shell.Extensions.GetExtensionInfo "$uuid" 2>&1)" >&2
    done
    fail "the extensions did not run within 30 s"
fi
# The Shell starts in the overview; the session begins on the desktop, as after
# a first click on a window.
# A hide asked for during the start-up animation is dropped: ask until it is gone.
deadline=$((SECONDS + 30))
until [ "$(shell_eval "const starting = Main.layoutManager._startingUp;
                      if (!starting && Main.overview.visible) Main.overview.hide();
                      !starting && !Main.overview.visible")" = "(true, 'true')" ]; do
    [ $SECONDS -lt $deadline ] || fail "the overview did not close within 30 s: $(shell_eval "Main.overview.visible")"
    kill -0 "$shell_pid" 2>/dev/null || fail "gnome-shell exited at start"
    sleep 0.05
done
export WAYLAND_DISPLAY="$socket" INKVANE_COMPOSITOR_PID="$shell_pid"

"$@"
exit $?
