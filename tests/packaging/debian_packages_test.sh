#!/bin/sh
# Builds the Debian packages from a copy of the source tree with
# dpkg-buildpackage, checks them with lintian, installs them into this
# system, runs the tool, builds examples/ against libnbfocuser-dev with
# pkg-config and with find_package, then purges them and looks for anything
# they left. Arguments: source directory, C compiler. Exits 77 (skipped)
# without dpkg-buildpackage or root, or when the packages are installed
# already (the test would replace and then purge them).
set -eu
source=$1
cc=$2
skip=77
packages="libnbfocuser2 libnbfocuser-dev nbfocuser indi-nbfocuser nbfocuser-alpaca"

command -v dpkg-buildpackage >/dev/null 2>&1 || { echo "SKIP: no dpkg-buildpackage"; exit $skip; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing the packages needs root"; exit $skip; }
for p in $packages; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed$'; then
        echo "SKIP: $p is installed on this system already"
        exit $skip
    fi
done

# Waits for the package database while another apt or dpkg holds it.
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }
work=$(mktemp -d)
installed=no
cleanup() {
    # shellcheck disable=SC2086 # a list of packages
    [ "$installed" = no ] || apt purge $packages >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files git knows, committed or not, without build trees or .git:
# nothing is written into the checkout.
mkdir "$work/src"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source" ls-files -z --cached --others --exclude-standard |
        (cd "$source" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        (cd "$source" && tar --null -T - -cf -) | tar -xf - -C "$work/src"
else
    (cd "$source" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$work/src"
fi

(cd "$work/src" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=2" \
    dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
    { tail -n 40 "$work/build.log" >&2; fail "dpkg-buildpackage failed"; }
debs=""
for p in $packages; do
    deb=$(find "$work" -maxdepth 1 -name "${p}_*.deb")
    [ -n "$deb" ] || fail "no package $p was built"
    debs="$debs $deb"
done

lintian --fail-on error,warning --info "$work"/*.changes >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports errors or warnings"; }

# Every path the packages ship, and what the system holds before.
# shellcheck disable=SC2086 # a list of files
for deb in $debs; do dpkg-deb -c "$deb"; done | awk '{print $6}' | sed 's|^\.||' | grep -v '^/$' |
    sort -u >"$work/shipped"
getent passwd nbfocuser >/dev/null && fail "a user nbfocuser exists before the install"

installed=yes
# shellcheck disable=SC2086 # a list of files
apt install --no-install-recommends $debs >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "the packages did not install"; }

output=$(/usr/bin/nbfocuser --simulate scan) || fail "nbfocuser --simulate scan failed: $output"
echo "$output" | grep -q '^0: NimboFocuserLark, ' || fail "nbfocuser --simulate scan printed: $output"
[ "$(getent passwd nbfocuser | cut -d: -f4)" = "$(getent group nbfocuser | cut -d: -f3)" ] ||
    fail "no system user nbfocuser with its own group"
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
ldconfig -p | grep -q '^[[:space:]]*libNBFocuser\.so\.2 ' ||
    fail "ldconfig did not run: libNBFocuser.so.2 is not in the loader cache"
firmware=$(strings "$libdir/libNBFocuser.so.2" | grep 'nbfocuser/firmware/' | sort -u)
[ "$(echo "$firmware" | grep -c '^/usr/share/nbfocuser/firmware/[A-Za-z]*\.bin$')" -eq 2 ] ||
    fail "firmware image paths: $firmware"

# The packaged files, not an install of one's own in /usr/local.
[ "$(pkg-config --variable=libdir nbfocuser)" = "$libdir" ] ||
    fail "pkg-config finds nbfocuser.pc in $(pkg-config --variable=pcfiledir nbfocuser)"
check_run() {
    readelf -d "$1" | grep -q 'NEEDED.*libNBFocuser\.so\.2' || fail "$1 does not use the shared library"
    output=$("$1") || fail "$1 failed: $output"
    echo "$output" | grep -q '^NimboFocuser SDK 2\.0\.2: [0-9]* focusers* found$' || fail "$1 printed: $output"
}
# shellcheck disable=SC2046 # pkg-config's flags
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/list_pkgconfig" "$source/examples/list_focusers.c" \
    $(pkg-config --cflags --libs nbfocuser)
check_run "$work/list_pkgconfig"
cmake -S "$source/examples" -B "$work/example" -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
    >"$work/example.log" 2>&1 || { cat "$work/example.log" >&2; fail "find_package(NBFocuser) failed"; }
cmake --build "$work/example" >>"$work/example.log" 2>&1 || { cat "$work/example.log" >&2; fail "example build failed"; }
found=$(sed -n 's/^NBFocuser_DIR:PATH=//p' "$work/example/CMakeCache.txt")
[ "$found" = "$libdir/cmake/NBFocuser" ] || fail "find_package found NBFocuser in $found"
check_run "$work/example/list_focusers"

# shellcheck disable=SC2086 # a list of packages
apt purge $packages >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge failed"; }
installed=no
# A directory may stay only if another package still owns it.
left=$(while read -r path; do
    case $path in
        */) [ ! -e "$path" ] || dpkg-query -S "${path%/}" >/dev/null 2>&1 || echo "$path" ;;
        *) [ ! -e "$path" ] && [ ! -L "$path" ] || echo "$path" ;;
    esac
done <"$work/shipped")
[ -z "$left" ] || fail "left after purge: $left"
for path in /var/lib/nbfocuser /etc/systemd/system/multi-user.target.wants/nbfocuser-alpaca.service; do
    [ ! -e "$path" ] || fail "$path left after purge"
done
! getent passwd nbfocuser >/dev/null || fail "user nbfocuser left after purge"
! getent group nbfocuser >/dev/null || fail "group nbfocuser left after purge"
for p in $packages; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) || continue
    [ "$status" = "un " ] || fail "dpkg still has $p as '$status'"
done
echo "built, linted, installed, used and purged:$(for d in $debs; do printf ' %s' "$(basename "$d")"; done)"
