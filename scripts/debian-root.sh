#!/usr/bin/env bash
# Clean minimal Debian roots for the checks that need a fresh Debian system
# (scripts/package.sh, scripts/test-in-debian.sh).
#
#   debian-root.sh make SUITE DIR   a fresh root of SUITE (bookworm, trixie, ...) in DIR
#   debian-root.sh mount DIR        /proc, /dev, /dev/pts and /sys of this machine in the
#                                   root, a private /tmp, and this machine's resolv.conf
#   debian-root.sh remove DIR       unmounts all of it again, then removes the root
#
# A root is made by `debootstrap --variant=minbase` from the mirror in
# INKVANE_DEBIAN_MIRROR (else http://deb.debian.org/debian). What debootstrap made
# is kept, packed, in the cache ($INKVANE_CACHE, else ~/.cache/inkvane) under the
# suite, the mirror and the day, so a second root of the same day unpacks it
# instead of downloading everything again; on another day it is made afresh (and
# the older packs of that suite and mirror are dropped). Needs root, or sudo.
set -euo pipefail

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
mirror="${INKVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
cache="${INKVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkvane}/debian-roots"

usage() {
    sed -n '2,15p' "$0" >&2
    exit 2
}

# What is mounted in the root, in the order it is mounted.
mount_points=(proc sys dev dev/pts dev/shm tmp)

make_root() {
    local suite="$1" dir="$2" key pack log
    key="$suite-minbase-$(printf '%s' "$mirror" | sha1sum | cut -c1-12)"
    pack="$cache/$key-$(date +%Y%m%d).tar"
    mkdir -p "$cache"
    "${sudo[@]}" mkdir -p "$dir"
    if [ -s "$pack" ]; then
        echo "debian-root.sh: $suite from the cache ($pack)"
        "${sudo[@]}" tar -xpf "$pack" -C "$dir"
        return
    fi
    echo "debian-root.sh: debootstrap --variant=minbase $suite from $mirror"
    log="$cache/$key.debootstrap.log"
    if ! "${sudo[@]}" debootstrap --variant=minbase "$suite" "$dir" "$mirror" >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        echo "debian-root.sh: debootstrap could not make the $suite root (its log: $log)" >&2
        return 1
    fi
    # Packed only once complete: a half-written pack is never taken.
    rm -f "$cache/$key"-*.tar
    "${sudo[@]}" tar -cpf "$pack.part" -C "$dir" . && mv "$pack.part" "$pack"
}

mount_root() {
    local dir="$1"
    "${sudo[@]}" mount -t proc proc "$dir/proc"
    "${sudo[@]}" mount --rbind /sys "$dir/sys"
    "${sudo[@]}" mount --make-rslave "$dir/sys"
    "${sudo[@]}" mount --bind /dev "$dir/dev"
    "${sudo[@]}" mount --bind /dev/pts "$dir/dev/pts"
    # A shared-memory folder that every user of the root can write: the bind of /dev
    # leaves out the host's own /dev/shm, and Wayland compositors run by an ordinary
    # user share their keymaps there.
    "${sudo[@]}" mkdir -p "$dir/dev/shm"
    "${sudo[@]}" mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
    "${sudo[@]}" mount -t tmpfs -o mode=1777 tmpfs "$dir/tmp"
    "${sudo[@]}" cp /etc/resolv.conf "$dir/etc/resolv.conf"
}

unmount_root() {
    local dir="$1" i point
    for (( i = ${#mount_points[@]} - 1; i >= 0; i-- )); do
        point="$dir/${mount_points[$i]}"
        if mountpoint -q "$point"; then
            "${sudo[@]}" umount -R "$point" 2>/dev/null || "${sudo[@]}" umount -R -l "$point"
        fi
    done
}

remove_root() {
    local dir="$1" point
    [ -d "$dir" ] || return 0
    unmount_root "$dir"
    for point in "${mount_points[@]}"; do
        if mountpoint -q "$dir/$point"; then
            echo "debian-root.sh: $dir/$point is still mounted; the root is left in place" >&2
            return 1
        fi
    done
    # Nothing is mounted below it any more; --one-file-system guards against a mistake.
    "${sudo[@]}" rm -rf --one-file-system "$dir"
}

[ $# -ge 2 ] || usage
case "$1" in
    make) [ $# -eq 3 ] || usage; make_root "$2" "$3" ;;
    mount) mount_root "$2" ;;
    remove) remove_root "$2" ;;
    *) usage ;;
esac
