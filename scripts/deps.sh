#!/usr/bin/env bash
# Installs the Debian packages that Inkvane needs and that are missing.
# Usage: scripts/deps.sh run|test|bench|package|windows
set -euo pipefail

build=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
       libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-randr0-dev libxcb-res0-dev libxcb-xkb-dev
       libx11-dev libx11-xcb-dev fonts-wqy-microhei
       libwayland-dev libwayland-bin libxkbcommon-dev qt6-wayland
       # What the package recommends: Qt's translations put the colour dialog into the user's language.
       qt6-translations-l10n)
# With Wine and mingw-w64's C compiler for the Windows conversation programs under Wine,
# and a headless sway and KWin (with XWayland) for the native Wayland tests.
x11test=(xvfb x11-xkb-utils x11-xserver-utils openbox xfwm4 metacity fluxbox xfconf dbus dbus-x11 xclip xdotool x11-utils desktop-file-utils libxfixes-dev
          appstream python3-gi gir1.2-gtk-3.0 xfce4-clipman wine wine64 gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          sway xwayland grim wl-clipboard wtype gir1.2-gtk-4.0
          kwin-wayland kwin-style-breeze gnome-shell libglib2.0-bin)
bench=(libbenchmark-dev time)
package=(dpkg-dev file lintian appstream desktop-file-utils debootstrap xvfb openbox xdotool wmctrl
         x11-utils imagemagick)
# The Windows cross-build (mingw-w64 with posix threads, the host's Qt tools of the
# same version as Qt for Windows), Qt's translations for the package, its tests
# under Wine on Xvfb, and its installer.
windows=(cmake ninja-build zstd g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
         qt6-base-dev qt6-base-dev-tools qt6-translations-l10n wine wine64 fonts-wine fonts-wqy-microhei nsis xvfb openbox x11-utils xdotool unzip
         dpkg-dev perl xz-utils advancecomp)

wanted=("${build[@]}")
case "${1:-run}" in
    run) ;;
    test) wanted+=("${x11test[@]}") ;;
    bench) wanted+=("${x11test[@]}" "${bench[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    windows) wanted=("${windows[@]}") ;;
    *) echo "usage: $0 run|test|bench|package|windows" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
# apt's and dpkg's progress goes to a log that is shown only when something fails.
log=$(mktemp "${TMPDIR:-/tmp}/inkvane-apt.XXXXXX")
trap 'rm -f "$log"' EXIT
echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600)
if ! { "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "deps.sh: installing the packages failed (the last lines of apt-get's output are above)" >&2
    exit 1
fi
echo "Installed."
