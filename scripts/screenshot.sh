#!/bin/bash
# Makes doc/docked.png for the README: Inkvane docked beneath a conversation
# window with a small doodle on its pad, on a private X server with openbox.
#
#   scripts/screenshot.sh [BUILD_DIR]     (default: build; needs inkvane and inkvane_testwin built)
#
# Needs xdotool, xwininfo and xprop; crops with ImageMagick when it is there.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/doc/docked.png"

if [ "${INKVANE_SCREENSHOT_SESSION:-}" != 1 ]; then
    exec env INKVANE_SCREENSHOT_SESSION=1 "$root/tests/harness/xsession.sh" --wm openbox -- "$0" "$build"
fi

inkvane="$build/src/inkvane"
testwin="$build/tests/x11/inkvane_testwin"
for program in "$inkvane" "$testwin"; do
    [ -x "$program" ] || { echo "screenshot.sh: $program is not built" >&2; exit 1; }
done
for tool in xdotool xwininfo xprop import; do
    command -v "$tool" >/dev/null || { echo "screenshot.sh: $tool is missing" >&2; exit 1; }
done

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# Waits (up to about 10 s) until the command succeeds.
wait_for() {
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.05
    done
    echo "screenshot.sh: gave up waiting for: $*" >&2
    return 1
}

# "X Y W H" of a window's frame: its client area grown by _NET_FRAME_EXTENTS.
frame_of() {
    local extents
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p' | tr -d ,)
    xwininfo -id "$1" | awk -v e="${extents:-0 0 0 0}" '
        /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /Width:/ {w = $NF} /Height:/ {h = $NF}
        END {split(e, f, " "); print x - f[1], y - f[3], w + f[1] + f[2], h + f[3] + f[4]}'
}
# "X Y" of a window's client area on the screen.
client_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
}

"$inkvane" &
pids+=($!)
inkvane_window() { xdotool search --name '^Inkvane v1\.1$' 2>/dev/null | head -n 1; }
inkvane_up() { test -n "$(inkvane_window)"; }
wait_for inkvane_up
main=$(inkvane_window)

chatlog=$(mktemp)
"$testwin" --utf8 '与 好友 聊天中' --geometry 480x220+60+50 >"$chatlog" &
pids+=($!)
wait_for test -s "$chatlog"
chat=$(head -n 1 "$chatlog")
rm -f "$chatlog"

# Click into the conversation: Inkvane locks onto it and docks beneath it.
read -r cx cy cw ch < <(frame_of "$chat")
xdotool mousemove $((cx + cw / 2)) $((cy + ch / 2)) click 1
docked() {
    local mx my _w _h
    read -r mx my _w _h < <(frame_of "$main")
    [ "$mx" = "$cx" ] && [ "$my" = $((cy + ch)) ]
}
wait_for docked

# A pen of 3 pixels: the size list opened with a click, the entry taken with the keys.
read -r ox oy < <(client_of "$main")
xdotool mousemove $((ox + 100)) $((oy + 25)) click 1 # the bare toolbar strip: activates Inkvane
sleep 0.3
xdotool mousemove $((ox + 23)) $((oy + 13)) click 1
sleep 0.5
xdotool key Home Down Down Return
sleep 0.3

# Strokes on the pad, given in pad coordinates (inside its border, 27 pixels down).
stroke() {
    local first=1 x y
    while read -r x y; do
        xdotool mousemove $((ox + 1 + x)) $((oy + 28 + y))
        if [ "$first" = 1 ]; then
            xdotool mousedown 1
            first=0
        fi
        sleep 0.01
    done
    xdotool mouseup 1
    sleep 0.05
}
arc() { # centre x, centre y, radius x, radius y, from degrees, to degrees
    awk -v cx="$1" -v cy="$2" -v rx="$3" -v ry="$4" -v a="$5" -v b="$6" 'BEGIN {
        for (t = a; t <= b; t += 6) printf "%d %d\n", cx + rx * cos(t * 3.14159265 / 180), cy + ry * sin(t * 3.14159265 / 180)
    }'
}
arc 60 50 38 38 0 360 | stroke             # a face
arc 47 40 3 4 0 360 | stroke               # its eyes
arc 73 40 3 4 0 360 | stroke
arc 60 52 22 18 20 160 | stroke            # a smile
printf '%s\n' "130 25" "130 75" | stroke   # "Hi"
printf '%s\n' "130 50" "160 50" | stroke
printf '%s\n' "160 25" "160 75" | stroke
printf '%s\n' "180 45" "180 75" | stroke
arc 180 32 2 2 0 360 | stroke
printf '%s\n' "205 25" "205 62" | stroke   # "!"
arc 205 73 2 2 0 360 | stroke
xdotool mousemove 1270 1015
sleep 0.5

read -r mx my mw mh < <(frame_of "$main")
mkdir -p "$(dirname "$out")"
shot=$(mktemp --suffix=.png)
import -window root "$shot"
if command -v convert >/dev/null; then
    # The two windows on a quiet background, with a margin around them.
    margin=16
    left=$((cx < mx ? cx : mx)); top=$cy
    right=$((cx + cw > mx + mw ? cx + cw : mx + mw)); bottom=$((my + mh))
    convert -size $((right - left + 2 * margin))x$((bottom - top + 2 * margin)) xc:'#d8dde3' \
        \( "$shot" -crop "${cw}x${ch}+$cx+$cy" +repage \) -geometry +$((cx - left + margin))+$margin -composite \
        \( "$shot" -crop "${mw}x${mh}+$mx+$my" +repage \) -geometry +$((mx - left + margin))+$((my - top + margin)) \
        -composite "$out"
else
    cp "$shot" "$out"
fi
rm -f "$shot"
echo "screenshot.sh: wrote $out"
