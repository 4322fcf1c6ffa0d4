#!/bin/bash
# Runs a Windows program under Wine on a private X server (Xvfb) with a window
# manager, in a Wine prefix of its own, then stops everything again.
#
#   winesession.sh [--wm openbox|none] [--dpi N] [--second-prefix] [--qtest|--script] -- program.exe [args...]
#
# --dpi: the display's dots per inch in the prefix (96 is 100 %, 144 is 150 %).
# --second-prefix: one more prefix of the session's own, in INKVANE_WINEPREFIX2,
# with a Wine server of its own once a program runs there.
# --qtest: the program is a Qt Test program; its output goes to a file (under
# Wine, Qt Test writes to the debugger output) that is printed afterwards.
# --script: the command is a Linux command, run with WINEPREFIX set to the session's prefix.
# Environment: INKVANE_WINE_TEMPLATE, the folder of a ready Wine prefix that each
# session copies (made once, under a lock, when missing); INKVANE_WINE_FRAMES=wm,
# Wine's windows framed by the window manager as in a new prefix (else Wine draws
# its own frames; a template is made one way or the other); INKVANE_WINE_DLLDIRS,
# colon-separated Linux folders of the DLLs the program needs. The exit status is
# the program's (or 125 when the session could not be set up).
set -u
here="$(cd "$(dirname "$0")" && pwd)"

wm=openbox
qtest=0
script=0
dpi=
second=0
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) wm="${2:-}"; shift 2 ;;
        --dpi) dpi="${2:-}"; shift 2 ;;
        --second-prefix) second=1; shift ;;
        --qtest) qtest=1; shift ;;
        --script) script=1; shift ;;
        --) shift; break ;;
        -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
        *) echo "winesession.sh: unknown option '$1'" >&2; exit 125 ;;
    esac
done
[ $# -gt 0 ] || { echo "winesession.sh: no program given" >&2; exit 125; }

# First the X session; this script then runs again inside it.
if [ -z "${INKVANE_IN_WINESESSION:-}" ]; then
    args=(--wm "$wm")
    [ -n "$dpi" ] && args+=(--dpi "$dpi")
    [ "$second" = 1 ] && args+=(--second-prefix)
    [ "$qtest" = 1 ] && args+=(--qtest)
    [ "$script" = 1 ] && args+=(--script)
    INKVANE_IN_WINESESSION=1 exec "$here/xsession.sh" --wm "$wm" -- "$0" "${args[@]}" -- "$@"
fi

command -v wine >/dev/null || { echo "winesession.sh: wine is not installed" >&2; exit 125; }
export WINEDEBUG=-all
# No Mono or Gecko prompts and no menu entries written for the programs.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64

session=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-wine.XXXXXX") || { echo "winesession.sh: cannot make a session folder" >&2; exit 125; }

# A step of the set-up: its output goes to a log that is shown, with what the step
# was for, when it fails; the session then ends with 125.
step() {
    local what="$1" status=0
    shift
    "$@" >"$session/step.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "winesession.sh: $what failed (status $status): $*" >&2
        sed 's/^/    /' "$session/step.log" >&2
        exit 125
    fi
}

cleanup() {
    # Ends the processes of the private prefixes only, then their servers.
    for prefix in "$session/prefix" "$session/prefix2"; do
        [ -d "$prefix" ] || continue
        WINEPREFIX="$prefix" wineserver -k 2>/dev/null
        WINEPREFIX="$prefix" wineserver -w 2>/dev/null
    done
    rm -rf "$session"
}
trap cleanup EXIT

# A ready prefix, made once: Wine's own frames (Decorated=N, so a window's X
# frame is its GetWindowRect) and a CJK font linked to the UI fonts, so Chinese
# captions show.
template="${INKVANE_WINE_TEMPLATE:-${TMPDIR:-/tmp}/inkvane-wine-template-$(id -u)}"
make_template() {
    rm -rf "$template"
    mkdir -p "$template"
    step "making the Wine prefix $template (wineboot)" env WINEPREFIX="$template" wineboot -i
    local link='wqy-microhei.ttc,WenQuanYi Micro Hei'
    if [ "${INKVANE_WINE_FRAMES:-}" != wm ]; then
        step "turning off the window frames of Wine's own" env WINEPREFIX="$template" \
            wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f
    fi
    for font in "Tahoma" "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "Arial"; do
        step "linking a CJK font to $font" env WINEPREFIX="$template" \
            wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
            /v "$font" /t REG_MULTI_SZ /d "$link" /f
    done
    # Marlett (fonts-wine) draws the caption buttons; this Wine does not look for it
    # in its own data folder. Its Tahoma is left out: the captions keep a CJK font.
    cp /usr/share/wine/fonts/marlett.ttf "$template/drive_c/windows/Fonts/" 2>/dev/null || true
    step "waiting for the Wine server of $template to end" env WINEPREFIX="$template" wineserver -w
    touch "$template/.inkvane-ready"
}
mkdir -p "$(dirname "$template")"
exec 9>"$template.lock"
flock 9
if [ ! -e "$template/.inkvane-ready" ]; then
    make_template
fi
flock -u 9
exec 9>&-

# Hard links for Wine's own files, which it only reads; real copies of the
# registry files, which it rewrites in place.
copy_template() {
    if cp -al "$template" "$1" 2>/dev/null; then
        for reg in "$template"/*.reg; do
            rm -f "$1/${reg##*/}"
            step "copying the prefix's registry" cp "$reg" "$1/"
        done
    else
        rm -rf "$1"
        step "copying the Wine prefix $template" cp -a "$template" "$1"
    fi
}
export WINEPREFIX="$session/prefix"
copy_template "$WINEPREFIX"
if [ "$second" = 1 ]; then
    export INKVANE_WINEPREFIX2="$session/prefix2"
    copy_template "$INKVANE_WINEPREFIX2"
fi

winepath=""
IFS=: read -r -a dlldirs <<<"${INKVANE_WINE_DLLDIRS:-}"
for dir in "${dlldirs[@]}"; do
    [ -n "$dir" ] && winepath="${winepath:+$winepath;}Z:${dir//\//\\}"
done
export WINEPATH="$winepath"

if [ -n "$dpi" ]; then
    step "setting the display's $dpi dpi (user)" \
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
    step "setting the display's $dpi dpi (machine)" \
        wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' /v LogPixels /t REG_DWORD /d "$dpi" /f
    step "waiting for the Wine server to write the registry" wineserver -w
fi

# Wine keeps the Linux QT_* variables from Windows programs; those of the test go
# in through the prefix's own environment.
qtvars=$(env | grep '^QT_' || true)
if [ -n "$qtvars" ]; then
    reg="$session/environment.reg"
    {
        printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Environment]\n'
        while IFS='=' read -r name value; do
            value=${value//\\/\\\\}
            printf '"%s"="%s"\n' "$name" "${value//\"/\\\"}"
        done <<<"$qtvars"
    } >"$reg"
    step "putting the QT_* variables into the prefix's environment" wine regedit /S "Z:${reg//\//\\}"
fi

if [ "$script" = 1 ]; then
    "$@"
    exit
fi
program="$1"
shift
if [ "$qtest" = 1 ]; then
    out="$session/qtest.txt"
    wine "$program" "$@" -o "Z:${out//\//\\},txt" &
    pid=$!
    # Now and then this Wine does not let a Qt program end once it has finished
    # (its last call into the Wine server never returns). A test whose results
    # are complete gets 20 seconds to end; then the session is ended and the
    # results tell the status.
    finished_for=0
    while kill -0 "$pid" 2>/dev/null; do
        if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing of' "$out" 2>/dev/null; then
            finished_for=$((finished_for + 1))
            if [ "$finished_for" -ge 100 ]; then
                echo "winesession.sh: the test finished but did not end; ending its session" >&2
                WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null
                break
            fi
        fi
        sleep 0.2
    done
    wait "$pid"
    status=$?
    [ -f "$out" ] || { echo "winesession.sh: the test wrote no output (status $status)" >&2; [ "$status" = 0 ] && status=1; exit "$status"; }
    cat "$out"
    # Killed by a signal once its results were complete (this Wine's server ends a
    # process that exits with threads still running with SIGKILL), or ended by us
    # above: the results tell.
    if [ "$finished_for" -ge 100 ] || { [ "$status" -gt 128 ] && grep -q '^\*\*\*\*\*\*\*\*\* Finished testing of' "$out"; }; then
        [ "$finished_for" -ge 100 ] || echo "winesession.sh: the test was killed (status $status) after its results were complete; they tell" >&2
        grep -qE '^Totals: [0-9]+ passed, 0 failed' "$out" && status=0 || status=1
    fi
    exit "$status"
fi
wine "$program" "$@"
