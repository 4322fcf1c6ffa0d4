#!/usr/bin/env bash
# Cross-builds Inkvane for Windows on Debian 12 with mingw-w64, packs it as a ZIP
# and an NSIS installer, and with --test runs the Windows tests under Wine on a
# private Xvfb. Installs the Debian packages that are missing.
#
#   scripts/build-windows.sh [--test] [ctest arguments...]
#
# Qt for Windows: INKVANE_QT_MINGW names a ready prefix (a folder holding
# lib/cmake/mingw-w64-x86_64.cmake) or a .tar.zst of one, unpacked once into the
# cache. Without it, Qt is cross-built once from Debian's own source
# (scripts/windows/build-qt-mingw.sh, 6 to 25 minutes) into the cache and reused.
# The cache is $INKVANE_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/inkvane.
# The build goes to build-windows/; the packages are build-windows/inkvane-1.1-win64.{zip,exe}.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
test=0
if [ "${1:-}" = --test ]; then
    test=1
    shift
fi

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
"$root/scripts/deps.sh" windows

qt_name=qt6-mingw-6.4.2
cache="${INKVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkvane}"
mkdir -p "$cache"
is_prefix() { [ -f "$1/lib/cmake/mingw-w64-x86_64.cmake" ] && [ -x "$1/bin/qt-cmake" ]; }

given="${INKVANE_QT_MINGW:-}"
if [ -n "$given" ] && [ -d "$given" ]; then
    is_prefix "$given" || { echo "build-windows.sh: $given is no Qt-for-mingw prefix" >&2; exit 1; }
    qt="$(cd "$given" && pwd)"
elif [ -n "$given" ] && [ -f "$given" ]; then
    # Unpacked once per tarball (its name, size and time), into a folder of its
    # own that is never changed again: builds from other checkouts that name the
    # same tarball by another path, or another tarball, run beside this one.
    stamp="$(stat -L -c '%s %Y' "$given") $(basename "$given")"
    unpacked="$cache/unpacked-$(printf '%s' "$stamp" | sha1sum | cut -c1-12)"
    qt="$unpacked/$qt_name"
    exec 8>"$unpacked.lock"
    flock 8
    if ! is_prefix "$qt"; then
        echo "Unpacking $given"
        rm -rf "$unpacked" "$unpacked.part"
        mkdir -p "$unpacked.part"
        tar --zstd -xf "$given" -C "$unpacked.part"
        is_prefix "$unpacked.part/$qt_name" || { echo "build-windows.sh: $given holds no $qt_name prefix" >&2; exit 1; }
        echo "$stamp" >"$unpacked.part/.source"
        mv "$unpacked.part" "$unpacked"
    fi
    flock -u 8
    exec 8>&-
else
    [ -n "$given" ] && echo "build-windows.sh: INKVANE_QT_MINGW=$given does not exist; building Qt instead" >&2
    qt="$cache/$qt_name"
    if ! is_prefix "$qt"; then
        # Debian's source package needs deb-src entries: the machine's own deb
        # entries again as deb-src, with the same options (a different Signed-By
        # for the same archive would make apt refuse every source).
        if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
            src=$(mktemp)
            for f in /etc/apt/sources.list.d/*.sources; do
                [ -f "$f" ] && { sed 's/^Types: *deb *$/Types: deb-src/' "$f"; echo; }
            done >"$src.sources"
            grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | sed 's/^deb /deb-src /' >"$src.list" || true
            for kind in sources list; do
                [ -s "$src.$kind" ] && "${sudo[@]}" cp "$src.$kind" "/etc/apt/sources.list.d/inkvane-deb-src.$kind"
                [ -f "/etc/apt/sources.list.d/inkvane-deb-src.$kind" ] && "${sudo[@]}" chmod 644 "/etc/apt/sources.list.d/inkvane-deb-src.$kind"
            done
            rm -f "$src" "$src.sources" "$src.list"
            "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        fi
        echo "Building Qt for Windows into $qt (once; see $cache/qt-work/*.log)"
        rm -rf "$cache/qt-work" "$qt"
        mkdir -p "$cache/qt-work"
        (cd "$cache/qt-work" && PREFIX="$qt" SKIP_APT=1 bash "$root/scripts/windows/build-qt-mingw.sh" shared) \
            >"$cache/qt-work/build-qt.out" 2>&1 || { tail -n 30 "$cache/qt-work/build-qt.out" >&2; exit 1; }
        is_prefix "$qt" || { echo "build-windows.sh: the Qt build left no prefix in $qt" >&2; exit 1; }
        rm -rf "$cache/qt-work/build-qt-shared"
    fi
fi
echo "Qt for Windows: $qt"

build="$root/build-windows"
"$qt/bin/qt-cmake" -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DINKVANE_TESTS=ON \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$qt/lib/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"
status=0
rm -f "$build"/inkvane-*-win64.zip "$build"/inkvane-*-win64.exe
if [ "$test" = 1 ]; then
    # The package tests make the ZIP and the installer themselves first (in
    # packages-test/), then check those; the checked ones are the ones kept.
    jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
    ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" || status=$?
    for made in "$build"/packages-test/inkvane-*-win64.zip "$build"/packages-test/inkvane-*-win64.exe; do
        [ -f "$made" ] && cp "$made" "$build/"
    done
fi
if ! ls "$build"/inkvane-*-win64.zip "$build"/inkvane-*-win64.exe >/dev/null 2>&1; then
    (cd "$build" && cpack -G "ZIP;NSIS" >/dev/null)
fi
ls -l "$build"/inkvane-*-win64.zip "$build"/inkvane-*-win64.exe
exit "$status"
