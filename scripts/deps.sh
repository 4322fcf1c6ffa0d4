#!/usr/bin/env bash
# Installs the Debian packages that Inkvane needs and that are missing.
# Usage: scripts/deps.sh run|test|bench
set -euo pipefail

build=(g++ cmake make pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
       libxcb1-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-xtest0-dev libxcb-keysyms1-dev
       libx11-dev libx11-xcb-dev fonts-wqy-microhei)
x11test=(xvfb openbox xfwm4 xfconf dbus dbus-x11 xclip xdotool x11-utils desktop-file-utils libxfixes-dev)
bench=(libbenchmark-dev time)

wanted=("${build[@]}")
case "${1:-run}" in
    run) ;;
    test) wanted+=("${x11test[@]}") ;;
    bench) wanted+=("${x11test[@]}" "${bench[@]}") ;;
    *) echo "usage: $0 run|test|bench" >&2; exit 2 ;;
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
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
