# shellcheck shell=sh
# Clean Debian 12 roots for the cross-builds and the package test, made with
# mmdebstrap into a cache outside the tree and reused while their recipe is
# the same. Sourced by the scripts that use them; they run as root.

roots_cache=${XDG_CACHE_HOME:-$HOME/.cache}/nbfocuser/roots
roots_mirror=${NBFOCUSER_DEBIAN_MIRROR:-http://deb.debian.org/debian}
roots_security=${NBFOCUSER_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}

# make_root NAME VARIANT ARCHITECTURES PACKAGES [lean]: prints the root's
# path, making it first unless a root of the same recipe is there.
# ARCHITECTURES is mmdebstrap's list (the first one native); PACKAGES are
# separated by spaces or new lines; a lean root (a build root) leaves out
# documentation, manual pages and translations, and of qemu's user-mode
# emulators (380 MB) keeps the two for ARM.
make_root() {
    packages=$(echo "$4" | tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' ')
    name=$1 variant=$2 architectures=$3 lean=${5:-}
    set --
    [ -z "$lean" ] || set -- --dpkgopt='path-exclude=/usr/share/doc/*' \
        --dpkgopt='path-include=/usr/share/doc/*/copyright' --dpkgopt='path-exclude=/usr/share/man/*' \
        --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/bin/qemu-*' \
        --dpkgopt='path-include=/usr/bin/qemu-aarch64-static' --dpkgopt='path-include=/usr/bin/qemu-arm-static'
    key=$(printf '%s\n' "$name" "$variant" "$architectures" "$packages" "$roots_mirror" "$@" | sha256sum |
        cut -c1-16)
    root=$roots_cache/$name-$key
    if [ ! -f "$root.complete" ]; then
        rm -rf "$root" "$root.complete"
        mkdir -p "$roots_cache"
        # Older roots of the same name are of another recipe.
        rm -rf "$roots_cache/$name"-*
        echo "$name: making a bookworm root ($variant, $architectures) in $root" >&2
        # shellcheck disable=SC2086 # a list of packages
        mmdebstrap --quiet --variant="$variant" --architectures="$architectures" \
            --include="$(echo $packages | tr ' ' ,)" --aptopt='Acquire::Retries "3"' "$@" bookworm "$root" \
            "deb $roots_mirror bookworm main" "deb $roots_mirror bookworm-updates main" \
            "deb $roots_security bookworm-security main" >&2
        touch "$root.complete"
    fi
    echo "$root"
}

# in_root ROOT COMMAND...: runs COMMAND in ROOT, with /proc, /dev and /sys,
# in a mount namespace of its own, so that nothing stays mounted after it.
# ROOT is bound onto itself first, so that its / is a mount point, as
# unshare --mount in there needs.
# NBFOCUSER_ROOT_BIND="HOST_DIR:ROOT_DIR ..." binds more directories.
in_root() {
    root=$1
    shift
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation private --fork --pid --mount-proc="$root/proc" sh -euc '
        root=$1; shift
        mount --rbind "$root" "$root"
        mount --rbind /dev "$root/dev"
        mount -t sysfs sysfs "$root/sys"
        mount -t tmpfs tmpfs "$root/tmp"
        for bind in ${NBFOCUSER_ROOT_BIND:-}; do
            mkdir -p "$root/${bind#*:}"
            mount --bind "${bind%%:*}" "$root/${bind#*:}"
        done
        exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
            DEBIAN_FRONTEND=noninteractive "$@"' sh "$root" "$@"
}
