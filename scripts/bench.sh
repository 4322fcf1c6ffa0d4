#!/usr/bin/env bash
# Builds Inkvane in Release with the benchmarks, runs them all and prints one table.
#
#   scripts/bench.sh [--cpu-seconds N]     (default 60)
#
# Every measurement is its own step with its own log under build-bench/bench-logs;
# a step that fails shows as "failed" in the table, the others still run.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
logs="$build/bench-logs"
xsession="$root/tests/harness/xsession.sh"
waysession="$root/tests/harness/waysession.sh"
kwinsession="$root/tests/harness/kwinsession.sh"
cpu_seconds=60
[ "${1:-}" = "--cpu-seconds" ] && cpu_seconds=${2:-60}

"$root/scripts/deps.sh" bench || { echo "bench.sh: could not install the packages it needs" >&2; exit 1; }

echo "== building Release with the benchmarks in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DINKVANE_BENCH=ON -DINKVANE_TESTS=ON -DINKVANE_SANITIZE=OFF \
    >/dev/null || { echo "bench.sh: cmake configure failed" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/bench-build.log" 2>&1 \
    || { tail -n 30 "$build/bench-build.log" >&2; echo "bench.sh: the build failed" >&2; exit 1; }
rm -rf "$logs"
mkdir -p "$logs"

export INKVANE_TESTWIN="$build/tests/x11/inkvane_testwin"
inkvane="$build/src/inkvane"
bin="$build/bench"

# step NAME COMMAND...: runs one measurement, its output in $logs/NAME.out, its status in $logs/NAME.status.
step() {
    local name=$1
    shift
    echo "== $name"
    "$@" >"$logs/$name.out" 2>"$logs/$name.err"
    echo $? >"$logs/$name.status"
}
ok() { [ "$(cat "$logs/$1.status" 2>/dev/null)" = 0 ]; }

# The two 60-s CPU runs go first, each on its own X server, in the background.
echo "== cpu_unlocked, cpu_locked and cpu_bare (${cpu_seconds} s each, in the background)"
step cpu_unlocked "$xsession" --wm openbox -- "$root/bench/cpu_idle.sh" unlocked "$inkvane" "$INKVANE_TESTWIN" "$cpu_seconds" &
cpu1=$!
step cpu_locked "$xsession" --wm openbox -- "$root/bench/cpu_idle.sh" locked "$inkvane" "$INKVANE_TESTWIN" "$cpu_seconds" &
cpu2=$!
step cpu_bare "$xsession" --wm openbox -- "$root/bench/cpu_idle.sh" bare "$bin/bare_window" "$INKVANE_TESTWIN" "$cpu_seconds" &
cpu3=$!
# The same on a headless sway, Inkvane a native Wayland client there.
qtclient="$build/tests/wayland/inkvane_qtclient"
step cpu_sway_unlocked "$waysession" -- "$root/bench/cpu_idle_wayland.sh" unlocked "$inkvane" "$qtclient" "$cpu_seconds" &
cpu4=$!
step cpu_sway_locked "$waysession" -- "$root/bench/cpu_idle_wayland.sh" locked "$inkvane" "$qtclient" "$cpu_seconds" &
cpu5=$!
# And on a headless GNOME Shell with Inkvane's extension.
gnomesession=("$root/tests/harness/gnomesession.sh" --extensions "$build/share/gnome-shell/extensions")
step cpu_gnome_unlocked "${gnomesession[@]}" -- "$root/bench/cpu_idle_gnome.sh" unlocked "$inkvane" "$qtclient" "$cpu_seconds" &
cpu6=$!
step cpu_gnome_locked "${gnomesession[@]}" -- "$root/bench/cpu_idle_gnome.sh" locked "$inkvane" "$qtclient" "$cpu_seconds" &
cpu7=$!
# And on a headless KWin, which trusts Inkvane through its desktop entry and the tool that looks at the windows.
kwintool="$build/tests/kwin/inkvane_kwintool"
cpu_kwin=()
for mode in unlocked locked; do
    step "cpu_kwin_$mode" "$kwinsession" --inkvane "$inkvane" --trust "$kwintool" -- env INKVANE_KWINTOOL="$kwintool" \
        "$root/bench/cpu_idle_wayland.sh" "$mode" "$inkvane" "$qtclient" "$cpu_seconds" &
    cpu_kwin+=($!)
done

gb=(--benchmark_format=csv)
step pad_offscreen env QT_QPA_PLATFORM=offscreen "$bin/pad_events" "${gb[@]}" \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
step pad_xcb env QT_QPA_PLATFORM=xcb "$xsession" --wm openbox -- "$bin/pad_events" "${gb[@]}" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
step send "$xsession" --wm openbox -- "$bin/send_timing" "${gb[@]}"
# A 4K desktop, so that the maximised pad of 3840x2133 fits.
step paste "$xsession" --wm openbox --screen 3840x2160 -- "$bin/paste_timing" "${gb[@]}"
step paste_sway "$waysession" --screen 3840x2160 -- env INKVANE_QTCLIENT="$qtclient" "$bin/wayland_paste" "${gb[@]}"
step paste_gnome "${gnomesession[@]}" --screen 3840x2160 -- env INKVANE_QTCLIENT="$qtclient" "$bin/gnome_paste" "${gb[@]}"
step paste_kwin "$kwinsession" --screen 3840x2160 --trust "$bin/wayland_paste" -- env INKVANE_QTCLIENT="$qtclient" \
    "$bin/wayland_paste" "${gb[@]}"
step undo env QT_QPA_PLATFORM=offscreen "$bin/undo_history" "${gb[@]}"
step undo_memory_1 env QT_SCALE_FACTOR=1 "$xsession" --wm openbox -- "$bin/undo_memory"
step undo_memory_2 env QT_SCALE_FACTOR=2 "$xsession" --wm openbox -- "$bin/undo_memory"
step png env QT_QPA_PLATFORM=offscreen "$bin/png_encode" "${gb[@]}" --benchmark_min_time=2
step types_parse "$bin/types_parse" "${gb[@]}" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
step roundtrips env QT_QPA_PLATFORM=xcb "$xsession" --wm openbox -- "$bin/x11_roundtrips" "${gb[@]}"
step ticks "$xsession" --wm openbox -- "$bin/tick_roundtrips" "${gb[@]}" --benchmark_filter='Tick$'
step tick_calls "$xsession" --wm openbox -- "$bin/tick_roundtrips" "${gb[@]}" --benchmark_filter='Calls$'
step robustness "$xsession" --wm openbox -- "$bin/x11_robustness" --titles 10000 --sends 200
# A Windows program under Wine (its windows framed by openbox, no virtual desktop) beside the GTK 3 client.
step clients env INKVANE_GTKCLIENT="$root/tests/x11/gtkclient.py" \
    INKVANE_WINE_TESTWIN="$build/tests/x11app/inkvane_testwin_wine.exe" \
    INKVANE_WINE_FRAMES=wm INKVANE_WINE_TEMPLATE="$build/wine-prefix-wm" \
    "$root/tests/harness/winesession.sh" --wm openbox --script -- "$bin/client_timing" "${gb[@]}"

echo "== waiting for the CPU runs"
wait "$cpu1" "$cpu2" "$cpu3" "$cpu4" "$cpu5" "$cpu6" "$cpu7" "${cpu_kwin[@]}"

# After the CPU runs: PSS shares the libraries' pages among the processes that map them,
# so each program is measured beside the other one as its companion.
step start_inkvane "$xsession" --wm openbox -- "$bin/window_shown" --runs 6 --companion "$bin/bare_window" -- "$inkvane"
step start_bare "$xsession" --wm openbox -- "$bin/window_shown" --runs 6 --companion "$inkvane" -- "$bin/bare_window"
# Beside a bare window that shows the same title, buttons and lists, the two started in turn.
step start_captions "$xsession" --wm openbox -- "$bin/window_shown" --runs 15 --versus "$bin/bare_window --captions" \
    -- "$inkvane"

# Beside itself without a file: a window-types file of 1 MiB of small types, the largest it reads.
types_home="$build/bench-types"
rm -rf "$types_home"
mkdir -p "$types_home/large/inkvane" "$types_home/none"
awk 'BEGIN { while (1) { line = sprintf("[t%d]\ntitle = x\n", n++); if (total + length(line) > 1048576) break; printf "%s", line; total += length(line) } }' \
    >"$types_home/large/inkvane/window-types.conf"
step start_types "$xsession" --wm openbox -- "$bin/window_shown" --runs 15 \
    --versus "env XDG_CONFIG_HOME=$types_home/none $inkvane" -- env XDG_CONFIG_HOME="$types_home/large" "$inkvane"

# Pointer to pixel, Inkvane and the floor program in turns on one X server; then with every CPU spinning.
step latency_small "$xsession" --wm openbox -- "$bin/pointer_latency" "$inkvane" "$bin/floor_pad"
step latency_max "$xsession" --wm openbox -- "$bin/pointer_latency" --maximised "$inkvane" "$bin/floor_pad"
step latency_small_load "$xsession" --wm openbox -- "$bin/pointer_latency" --load "$inkvane" "$bin/floor_pad"
step latency_max_load "$xsession" --wm openbox -- "$bin/pointer_latency" --load --maximised "$inkvane" "$bin/floor_pad"

# --- the table ----------------------------------------------------------------

# csv NAME ROW COLUMN: the column of the first benchmark row whose name matches the regex ROW.
csv() {
    ok "$1" || { echo ""; return; }
    awk -F, -v row="$2" -v col="$3" '
        { gsub(/"/, "") }
        /^name,/ { for (i = 1; i <= NF; ++i) index_of[$i] = i; next }
        ("name" in index_of) && $1 ~ row {
            if ($index_of["error_occurred"] == "true") { print "ERR"; exit }
            print $index_of[col]; exit
        }' "$logs/$1.out"
}
# fmt VALUE DIGITS UNIT: a number with its unit, or "failed".
fmt() {
    if [ -z "$1" ] || [ "$1" = ERR ]; then echo "failed"; else printf "%.${2}f%s" "$1" "$3"; fi
}
ratio() { # A B [BUDGET]: A/B beside its budget (1.1 unless given)
    if [ -z "$1" ] || [ -z "$2" ] || [ "$1" = ERR ] || [ "$2" = ERR ]; then echo "failed"
    else awk -v a="$1" -v b="$2" -v m="${3:-1.1}" \
        'BEGIN { printf "%.2fx %s", a / b, (a / b <= m ? "(ok, <= " m "x)" : "(OVER " m "x)") }'; fi
}
field() { # NAME KEY: key=value from a line of the step's output
    ok "$1" || { echo ""; return; }
    sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$logs/$1.out" | tail -n 1
}
row() { printf "%-44s | %-34s | %s\n" "$1" "$2" "$3"; }
line() { printf '%s\n' "---------------------------------------------+------------------------------------+------------------------------------"; }

echo
echo "Inkvane benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) CPUs, Qt $(pkg-config --modversion Qt6Core 2>/dev/null)"
line
row "Measurement" "Inkvane" "Reference (same run)"
line
for platform in offscreen xcb; do
    for pen in 1 10; do
        small=$(csv "pad_$platform" "^PointerMove/w:473/h:103/pen:${pen}_median" real_time)
        mid=$(csv "pad_$platform" "^PointerMove/w:1920/h:1053/pen:${pen}_median" real_time)
        big=$(csv "pad_$platform" "^PointerMove/w:3840/h:2133/pen:${pen}_median" real_time)
        px=$(csv "pad_$platform" "^PointerMove/w:3840/h:2133/pen:${pen}_median" painted_px_per_event)
        row "Pointer move, pen $pen, $platform: 3840x2133" "$(fmt "$big" 1 " us") ($(fmt "$px" 0 " px painted"))" \
            "473x103: $(fmt "$small" 1 " us"); 1920x1053: $(fmt "$mid" 1 " us")"
        if [ "$platform" = offscreen ]; then
            row "  4K / small pad" "$(ratio "$big" "$small")" "budget 1.1x"
        else
            row "  4K / small pad" "$(ratio "$big" "$small" | cut -d' ' -f1)" "Xvfb's flush included; noisy, no budget"
        fi
    done
done
line
for pen in 1 10; do
    for size in 473/h:103 3840/h:2133; do
        label=${size/\/h:/x}
        on=$(csv pad_offscreen "^PointerMove/w:$size/pen:${pen}_median" real_time)
        off=$(csv pad_offscreen "^PointerMoveNoHistory/w:$size/pen:${pen}_median" real_time)
        row "Move with undo history, pen $pen, $label" "$(fmt "$on" 1 " us"): $(ratio "$on" "$off")" \
            "without history $(fmt "$off" 1 " us")"
    done
done
for pen in 1 10; do
    small=$(csv undo "^UndoHistoryMemory/w:473/h:103/pen:${pen}/iterations:3" history_bytes)
    big=$(csv undo "^UndoHistoryMemory/w:3840/h:2133/pen:${pen}/iterations:3" history_bytes)
    smallpad=$(csv undo "^UndoHistoryMemory/w:473/h:103/pen:${pen}/iterations:3" pad_image_bytes)
    bigpad=$(csv undo "^UndoHistoryMemory/w:3840/h:2133/pen:${pen}/iterations:3" pad_image_bytes)
    kb() { [ -z "$1" ] || [ "$1" = ERR ] && echo failed || awk -v b="$1" 'BEGIN { printf "%.0f kB", b / 1024 }'; }
    row "Undo history, 100 strokes of 200 px, pen $pen" "473x103: $(kb "$small"); 3840x2133: $(kb "$big")" \
        "one pad image: $(kb "$smallpad"); $(kb "$bigpad")"
done
mb() { [ -z "$1" ] && echo failed || awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
for scale in 1 2; do
    m=undo_memory_$scale
    row "Peak RSS, 2000 random strokes + undo/redo, scale $scale" \
        "$(mb "$(field $m peak_rss_kb)") (limit $(mb "$(field $m limit_kb)"): within $(field $m within))" \
        "before strokes $(mb "$(field $m base_rss_kb)"); history $(mb "$(field $m history_kb)") of $(mb "$(field $m budget_kb)")"
    row "  heap in use at the end" "$(mb "$(field $m heap_kb)")" \
        "pad image $(mb "$(field $m pad_image_kb)"); limit: before + bound + 3 pad images"
done
row "Release of a stroke across 3840x2133" \
    "$(fmt "$(csv undo '^ReleaseOfAStrokeAcrossThePad/w:3840/h:2133' real_time)" 2 " ms")" \
    "keeps $(awk -v b="$(csv undo '^ReleaseOfAStrokeAcrossThePad/w:3840/h:2133' history_bytes)" 'BEGIN { printf "%.0f kB", b / 1024 }')"
line
for size in 473/h:103 1920/h:1053; do
    label=${size/\/h:/x}
    t=$(csv send "^InkvaneSend/w:$size/" real_time)
    a=$(csv send "^InkvaneSend/w:$size/" activation_ms)
    p=$(csv send "^InkvaneSend/w:$size/" paste_ms)
    rt=$(csv send "^XclipXdotool/w:$size/" real_time)
    ra=$(csv send "^XclipXdotool/w:$size/" activation_ms)
    rp=$(csv send "^XclipXdotool/w:$size/" paste_ms)
    row "Send click -> last key, pad $label" "$(fmt "$t" 1 " ms") (activation $(fmt "$a" 1 " ms"))" \
        "xclip+xdotool $(fmt "$rt" 1 " ms") (activation $(fmt "$ra" 1 " ms"))"
    row "  click -> PNG pasted by the client" "$(fmt "$p" 1 " ms")" "$(fmt "$rp" 1 " ms")"
done
line
# within NAME VALUE FLOOR: the ratio to the floor against the goal of 1.2x.
within() {
    if [ -z "$1" ] || [ -z "$2" ] || [ "$1" = ERR ] || [ "$2" = ERR ]; then echo "failed"
    else awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx %s", a / b, (a / b <= 1.2 ? "(ok, <= 1.2x)" : "(OVER 1.2x)") }'; fi
}
for size in 473/h:103 3840/h:2133; do
    label=${size/\/h:/x}
    pic=$(csv paste "^InkvanePaste/w:$size/" real_time)
    key=$(csv paste "^InkvanePaste/w:$size/" send_key_ms)
    floor=$(csv paste "^Floor/w:$size/" real_time)
    act=$(csv paste "^Floor/w:$size/" activation_ms)
    ia=$(csv paste "^InkvanePaste/w:$size/" activation_ms)
    row "Click -> picture in the window, pad $label" "$(fmt "$pic" 1 " ms") (active at $(fmt "$ia" 1 " ms"))" \
        "floor $(fmt "$floor" 1 " ms") (activation $(fmt "$act" 1 " ms") + xclip's PNG read)"
    row "  against the floor" "$(within "$pic" "$floor")" "goal 1.2x"
    row "Click -> send key in the window, pad $label" "$(fmt "$key" 1 " ms")" "$(within "$key" "$floor") of the floor"
done
line
row "Click -> picture read, Win32 window, Wine" "$(fmt "$(csv clients '^WineClient' real_time)" 1 " ms")" \
    "GTK 3 window $(fmt "$(csv clients '^GtkClient' real_time)" 1 " ms")"
row "Click -> send key, Win32 window, Wine" "$(fmt "$(csv clients '^WineClient' send_key_ms)" 1 " ms")" \
    "GTK 3 window $(fmt "$(csv clients '^GtkClient' send_key_ms)" 1 " ms")"
line
for compositor in sway kwin; do
    name=${compositor/kwin/KWin}
    typer=${compositor/sway/wtype}
    typer=${typer/kwin/fake input}
    for size in 473/h:103 3840/h:2133; do
        label=${size/\/h:/x}
        pic=$(csv "paste_$compositor" "^InkvanePaste/w:$size/" real_time)
        key=$(csv "paste_$compositor" "^InkvanePaste/w:$size/" send_key_ms)
        floor=$(csv "paste_$compositor" "^Floor/w:$size/" real_time)
        act=$(csv "paste_$compositor" "^Floor/w:$size/" activation_ms)
        ia=$(csv "paste_$compositor" "^InkvanePaste/w:$size/" activation_ms)
        row "$name: click -> picture in a Qt 6 window, pad $label" "$(fmt "$pic" 1 " ms") (active at $(fmt "$ia" 1 " ms"))" \
            "floor $(fmt "$floor" 1 " ms") (activation $(fmt "$act" 1 " ms") + wl-copy, $typer)"
        row "  against the floor" "$(within "$pic" "$floor")" "goal 1.2x"
        row "$name: click -> send key in the window, pad $label" "$(fmt "$key" 1 " ms")" "$(within "$key" "$floor") of the floor"
    done
done
for size in 473/h:103 3840/h:2133; do
    label=${size/\/h:/x}
    pic=$(csv paste_gnome "^InkvanePaste/w:$size/" real_time)
    ia=$(csv paste_gnome "^InkvanePaste/w:$size/" activation_ms)
    row "GNOME: click -> picture in a Qt 6 window, pad $label" "$(fmt "$pic" 1 " ms") (active at $(fmt "$ia" 1 " ms"))" \
        "no floor: GNOME gives no other program a clipboard or keys"
    row "GNOME: click -> send key in the window, pad $label" \
        "$(fmt "$(csv paste_gnome "^InkvanePaste/w:$size/" send_key_ms)" 1 " ms")" ""
done
line
for mode in unlocked locked sway_unlocked sway_locked kwin_unlocked kwin_locked gnome_unlocked gnome_locked; do
    pct=$(field "cpu_$mode" pct)
    ticks=$(field "cpu_$mode" ticks)
    sp=$(field "cpu_$mode" sched_pct)
    secs=$(field "cpu_$mode" seconds)
    verdict=""
    # The scheduler's run time is exact; the clock ticks count only in steps of 1/100 s.
    [ -n "$sp" ] && verdict=$(awk -v p="$sp" 'BEGIN { print (p < 0.05 ? "ok" : "OVER") }')
    label=${mode/sway_/sway, }
    label=${label/kwin_/KWin, }
    row "CPU over ${secs:-$cpu_seconds} s, ${label/gnome_/GNOME, }" \
        "$( [ -n "$sp" ] && echo "$sp % (clock ticks: $pct %)" || echo failed)" \
        "bare Qt, two 300-ms timers: $(field cpu_bare sched_pct) %"
    row "  budget 0.05 % of a core" "${verdict:-failed}" ""
done
line
row "Start -> window mapped and exposed" "$(fmt "$(field start_inkvane shown_ms)" 1 " ms")" \
    "bare Qt window $(fmt "$(field start_bare shown_ms)" 1 " ms")"
row "Memory VmRSS" "$(fmt "$(field start_inkvane rss_kb)" 0 " kB")" "bare Qt window $(fmt "$(field start_bare rss_kb)" 0 " kB")"
row "Start -> shown, beside the same captions" \
    "$(fmt "$(field start_captions shown_ms)" 1 " ms"): $(ratio "$(field start_captions shown_ratio)" 1)" \
    "bare Qt window, Inkvane's captions $(fmt "$(field start_captions versus_shown_ms)" 1 " ms")"
row "VmRSS, beside the same captions" \
    "$(fmt "$(field start_captions rss_kb)" 0 " kB"): $(ratio "$(field start_captions rss_ratio)" 1)" \
    "bare Qt window, Inkvane's captions $(fmt "$(field start_captions versus_rss_kb)" 0 " kB")"
row "Start -> shown, 1 MiB window-types file" \
    "$(fmt "$(field start_types shown_ms)" 1 " ms"): $(ratio "$(field start_types shown_ratio)" 1 1.2)" \
    "without the file $(fmt "$(field start_types versus_shown_ms)" 1 " ms"); $(grep -c '^\[' "$types_home/large/inkvane/window-types.conf") types"
row "  reading the file (its thread's work)" "$(fmt "$(csv types_parse '^ParseLargeFile_median' real_time)" 2 " ms")" \
    "UTF-8 check, parse, repeats found"
row "Memory PSS (beside the other program)" "$(fmt "$(field start_inkvane pss_kb)" 0 " kB")" \
    "bare Qt window $(fmt "$(field start_bare pss_kb)" 0 " kB")"
row "Memory private (beside the other program)" "$(fmt "$(field start_inkvane private_kb)" 0 " kB")" \
    "bare Qt window $(fmt "$(field start_bare private_kb)" 0 " kB")"
line
for step_name in latency_small latency_max latency_small_load latency_max_load; do
    case $step_name in
        latency_small) label="Pointer to pixel, 475x130 window" budget=1.05 ;;
        latency_max) label="Pointer to pixel, maximised" budget=1.05 ;;
        latency_small_load) label="Pointer to pixel, 475x130, $(nproc) CPUs busy" budget=1.1 ;;
        latency_max_load) label="Pointer to pixel, maximised, $(nproc) CPUs busy" budget=1.1 ;;
    esac
    am=$(field "$step_name" a_median_us) ap=$(field "$step_name" a_p90_us) ac=$(field "$step_name" a_cpu_us)
    bm=$(field "$step_name" b_median_us) bp=$(field "$step_name" b_p90_us) bc=$(field "$step_name" b_cpu_us)
    row "$label" "$(fmt "$am" 0 " us") (p90 $(fmt "$ap" 0 " us"))" \
        "floor Qt program $(fmt "$bm" 0 " us") (p90 $(fmt "$bp" 0 " us"))"
    row "  Inkvane / floor, median" "$(ratio "$am" "$bm" "$budget")" \
        "p90 $(ratio "$ap" "$bp" | cut -d' ' -f1); CPU per motion $(ratio "$ac" "$bc" | cut -d' ' -f1)"
done
line
row "PNG encode 3840x2133, doodle (worker)" "$(fmt "$(csv png '^EncodeDoodle4K' real_time)" 1 " ms")" \
    "white pad $(fmt "$(csv png '^EncodeWhite4K' real_time)" 1 " ms"); budget well inside 1 s"
row "  one pen colour (1 bit a pixel)" "$(fmt "$(csv png '^EncodePenDoodle4K' real_time)" 1 " ms")" \
    "photo on the pad $(fmt "$(csv png '^EncodePhoto4K' real_time)" 1 " ms") ($(fmt "$(csv png '^EncodePhoto4K' png_bytes)" 0 " bytes"))"
row "  pad copy for the send (event loop)" "$(fmt "$(csv png '^PadCopyOnEventLoop4K' real_time)" 1 " ms")" "one frame is 16.7 ms"
line
row "X round trips, unlocked detection" "$(fmt "$(csv roundtrips '^UnlockedDetection' round_trips)" 2 "")" \
    "detection tick: $(fmt "$(csv ticks '^UnlockedDetectionTick' round_trips)" 2 "")"
row "X round trips, docking query" "$(fmt "$(csv roundtrips '^DockingQuery' round_trips)" 2 "")" \
    "docking tick: $(fmt "$(csv ticks '^LockedDockingTick' round_trips)" 2 "")"
row "X round trips, detection, own type by class" \
    "$(fmt "$(csv ticks '^UnlockedClassRuleDetectionTick' round_trips)" 2 "")" "built-in type: $(fmt "$(csv ticks '^UnlockedDetectionTick' round_trips)" 2 "")"
row "Locked detection tick" "$(fmt "$(csv ticks '^LockedDetectionTick$' round_trips)" 0 " round trips")" \
    "$(fmt "$(csv tick_calls '^LockedDetectionTickCalls' desktop_calls)" 0 " desktop calls")"
# robust SED: what the sed script picks out of the robustness step's output.
robust() { ok robustness && sed -n "$1" "$logs/robustness.out" | head -n 1 || echo failed; }
row "Hostile titles, 10000 raw writes" "$(robust 's/^wrong locks: \([0-9]*\), missed locks: \([0-9]*\).*/\1 wrong, \2 missed locks/p')" \
    "detection $(robust 's/^detection CPU per tick: //p') CPU a tick"
row "Sends, target killed 0-200 ms in" "$(robust 's/^keys typed elsewhere: \(.*\)/\1 keys elsewhere/p')" \
    "$(robust 's/^sends with the target killed 0-200 ms after the start: \([0-9]*\).*/\1 sends/p')"
line
for s in "$logs"/*.status; do
    name=$(basename "$s" .status)
    [ "$(cat "$s")" = 0 ] || echo "step $name failed (status $(cat "$s")); see $logs/$name.err"
done
