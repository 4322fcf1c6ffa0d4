#!/usr/bin/env bash
# Runs the README's test command (scripts/test.sh) on a fresh Debian system: a
# clean minimal root of the suite (made by scripts/debian-root.sh), with a copy of
# this source tree in /src, where test.sh installs what it needs, builds and runs
# every test, as on a new machine.
#
#   scripts/test-in-debian.sh [SUITE] [ctest arguments...]    (SUITE: trixie unless named)
#
# Downloaded packages are kept between runs ($INKVANE_CACHE, else ~/.cache/inkvane,
# under debian-roots/apt-SUITE); the root itself is removed at the end. Needs root
# (or sudo) for debootstrap, mount and chroot. The last line says plainly whether
# everything passed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
suite=trixie
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
    suite="$1"
    shift
fi
started=$SECONDS
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

summary() {
    local minutes=$(( (SECONDS - started) / 60 )) seconds=$(( (SECONDS - started) % 60 ))
    echo
    echo "==> $* (${minutes}m${seconds}s)"
}
fail() {
    summary "FAILED in Debian $suite: $*"
    exit 1
}

"$root/scripts/deps.sh" package >/dev/null || fail "debootstrap could not be installed"

dir=$(mktemp -d "${TMPDIR:-/tmp}/inkvane-$suite.XXXXXX")
archives="${INKVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkvane}/debian-roots/apt-$suite"
cleanup() {
    if mountpoint -q "$dir/var/cache/apt/archives"; then
        "${sudo[@]}" umount "$dir/var/cache/apt/archives" || true
    fi
    "$root/scripts/debian-root.sh" remove "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$root/scripts/debian-root.sh" make "$suite" "$dir" || fail "no $suite root could be made"
"$root/scripts/debian-root.sh" mount "$dir" || fail "the $suite root could not be mounted"
mkdir -p "$archives/partial"
# One run at a time keeps its downloads in the shared folder (apt holds that folder's
# lock for a whole install); a run beside it downloads into its own root instead.
exec {cache_lock}>"$archives.lock"
if flock -n "$cache_lock"; then
    "${sudo[@]}" mount --bind "$archives" "$dir/var/cache/apt/archives"
else
    echo "test-in-debian.sh: another run is using the package cache; this one downloads its own"
fi

# The source tree as git knows it (tracked and new files, nothing ignored), else all of it but the builds.
"${sudo[@]}" mkdir -p "$dir/src"
if git -C "$root" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard) \
        | (cd "$root" && tar --null --ignore-failed-read -T - -cf -) | "${sudo[@]}" tar -xf - -C "$dir/src"
else
    tar -C "$root" --exclude='./build*' -cf - . | "${sudo[@]}" tar -xf - -C "$dir/src"
fi

echo "Debian $suite in $dir: ./scripts/test.sh $*"
status=0
"${sudo[@]}" chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
    /bin/bash -c 'cd /src && exec ./scripts/test.sh "$@"' test.sh "$@" || status=$?
release=$("${sudo[@]}" cat "$dir/etc/debian_version" 2>/dev/null || echo "?")
if [ "$status" -eq 0 ]; then
    summary "Debian $suite ($release): the README's test command passed."
else
    summary "FAILED in Debian $suite ($release): the README's test command exited with status $status (its output is above)"
fi
exit "$status"
