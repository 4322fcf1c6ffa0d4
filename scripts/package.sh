#!/usr/bin/env bash
# Builds the Debian package and checks what it made: lintian (no errors and no
# warnings), the AppStream and desktop files, then installs the package into a
# clean minimal Debian root and starts inkvane there on a private X server,
# where a screenshot of its window is taken.
#
#   scripts/package.sh            the package lands in build-pkg/
#
# Installs what it needs first (dpkg-dev, lintian, debootstrap, ...). Runs as
# root or through sudo (debootstrap and chroot need root). The Debian mirror is
# the one in INKVANE_DEBIAN_MIRROR, else http://deb.debian.org/debian.
# The last line says plainly whether everything passed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-pkg"
mirror="${INKVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
suite=bookworm
started=$SECONDS

summary() {
    local minutes=$(( (SECONDS - started) / 60 )) seconds=$(( (SECONDS - started) % 60 ))
    echo
    echo "==> $* (${minutes}m${seconds}s)"
}
fail() {
    summary "FAILED: $*"
    exit 1
}
step() { echo; echo "--- $*"; }

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# On the private X server: starts the installed inkvane in the root, takes a
# screenshot of its window, closes it as a user does and expects status 0.
if [ "${1:-}" = --in-session ]; then
    chroot_dir=$2 shot=$3
    errors=$(mktemp)
    "${sudo[@]}" install -d -m 700 "$chroot_dir/run/user/0"
    "${sudo[@]}" chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
        XDG_RUNTIME_DIR=/run/user/0 DISPLAY="$DISPLAY" /usr/bin/inkvane 2>"$errors" &
    pid=$!
    # Deadlines fit a busy machine; each failure says what was waited for.
    window=
    for _ in $(seq 600); do
        window=$(xdotool search --name '^Inkvane v1\.1$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || { echo "inkvane exited at start:"; cat "$errors"; exit 1; }
        sleep 0.05
    done
    [ -n "$window" ] || { echo "no inkvane window appeared within 30 s"; kill "$pid"; exit 1; }
    viewable=
    for _ in $(seq 600); do
        xwininfo -id "$window" 2>/dev/null | grep -q 'Map State: IsViewable' && { viewable=1; break; }
        sleep 0.05
    done
    [ -n "$viewable" ] || { echo "the inkvane window was not shown within 30 s"; kill "$pid"; exit 1; }
    import -window "$window" -frame "$shot"
    # Closed through the window manager (_NET_CLOSE_WINDOW), as its close box does:
    # no activation or key press that a busy window manager could lose on the way.
    wmctrl -i -c "$window"
    for _ in $(seq 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "inkvane did not end within 30 s of its window being closed"
        kill "$pid"
        exit 1
    fi
    status=0
    wait "$pid" || status=$?
    [ -s "$errors" ] && { echo "inkvane wrote on stderr:"; cat "$errors"; }
    rm -f "$errors"
    echo "closed by the window manager: exit status $status"
    exit "$status"
fi

"$root/scripts/deps.sh" package || fail "the packages the package build needs could not be installed"

step "Building with Debian's flags (dpkg-buildflags, all hardening on)"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
rm -rf "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DINKVANE_TESTS=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null || fail "cmake could not configure the build"
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || { tail -n 40 "$build/build.log"; fail "the build did not succeed"; }
if grep -q "warning:" "$build/build.log"; then
    grep "warning:" "$build/build.log"
    fail "the compiler warned (above)"
fi
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; fail "cpack could not make the package"; }
deb=$(ls "$build"/inkvane_*.deb)
echo "Made $deb"
dpkg-deb --field "$deb"

step "lintian"
lintian_out="$build/lintian.txt"
lintian --display-info --fail-on error,warning "$deb" >"$lintian_out" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$lintian_out" || true
[ "${lintian_status:-0}" -eq 0 ] || fail "lintian found errors or warnings in the package"
grep -q '^[EW]:' "$lintian_out" && fail "lintian found errors or warnings in the package"
echo "lintian: no errors and no warnings"

step "AppStream and desktop entry, as installed by the package"
contents="$build/contents"
dpkg-deb -x "$deb" "$contents"
appstreamcli validate --no-net --pedantic "$contents"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli refused the metainfo file"
desktop-file-validate "$contents/usr/share/applications/inkvane.desktop" || fail "desktop-file-validate refused the desktop entry"
echo "Both valid."

step "Installing into a clean minimal Debian root ($suite from $mirror)"
chroot_dir=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-root.XXXXXX")
trap '"$root/scripts/debian-root.sh" remove "$chroot_dir"' EXIT
"$root/scripts/debian-root.sh" make "$suite" "$chroot_dir" || fail "debootstrap could not make the Debian root"
"$root/scripts/debian-root.sh" mount "$chroot_dir" || fail "the Debian root could not be mounted"
"${sudo[@]}" cp "$deb" "$chroot_dir/tmp/"
in_root() { "${sudo[@]}" chroot "$chroot_dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
apt_in_root=(apt-get -q -o Dpkg::Use-Pty=0)
if ! { in_root "${apt_in_root[@]}" update \
       && in_root DEBIAN_FRONTEND=noninteractive "${apt_in_root[@]}" install -y "/tmp/$(basename "$deb")"; } \
       >"$build/install.log" 2>&1; then
    tail -n 30 "$build/install.log"
    fail "the package did not install into the clean Debian root"
fi
grep -E '^(Setting up|Unpacking) inkvane' "$build/install.log" | head -n 1
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' inkvane qt6-translations-l10n

step "Starting inkvane in the clean root"
status=0
message=$(in_root /usr/bin/inkvane 2>&1) || status=$?
echo "without DISPLAY: exit status $status: $message"
[ "$status" -eq 1 ] || fail "inkvane without an X display should exit with status 1, not $status"
# The X server runs here; the root reaches it through its abstract socket.
shot="$build/inkvane-in-clean-root.png"
"$root/tests/harness/xsession.sh" --wm openbox -- "$0" --in-session "$chroot_dir" "$shot" \
    || fail "inkvane did not run in the clean Debian root"
echo "CJK font in the root: $(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' fonts-wqy-microhei fonts-noto-cjk 2>/dev/null | sed -n 's/^ii *//p')"
echo "Its window, as drawn there: $shot"

summary "Package built and checked: $(basename "$deb"), lintian clean at error and warning levels, runs in a clean $suite root."
