#!/bin/sh
# Builds the Debian packages from a copy of the source tree with
# dpkg-buildpackage, checks them with lintian, installs them into this
# system, runs the tool, builds examples/ against libnbfocuser-dev with
# pkg-config and with find_package, then purges them and looks for anything
# they left. Arguments: source directory, C compiler. Exits 77 (skipped)
# without dpkg-buildpackage or root, or when the packages, their user or
# their state directory exist already (the test would take them away).
set -eu
source=$1
cc=$2
skip=77
packages="libnbfocuser2 libnbfocuser-dev nbfocuser indi-nbfocuser nbfocuser-alpaca"

command -v dpkg-buildpackage >/dev/null 2>&1 || { echo "SKIP: no dpkg-buildpackage"; exit $skip; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing the packages needs root"; exit $skip; }
already() { echo "SKIP: $1 exists on this system already"; exit $skip; }
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'installed$' && already "package $p"
done
for what in passwd group; do
    ! getent "$what" nbfocuser >/dev/null || already "$what entry nbfocuser"
done
[ ! -e /var/lib/nbfocuser ] || already /var/lib/nbfocuser

# Waits for the package database while another apt or dpkg holds it.
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -qq -o DPkg::Lock::Timeout=300 "$@"; }
work=$(mktemp -d)
installed=no
cleanup() {
    # shellcheck disable=SC2086 # a list of packages
    [ "$installed" != yes ] || apt purge $packages >/dev/null 2>&1 || true
    if [ "$installed" != no ]; then
        # What a failed purge left: none of it was there before the test.
        rm -rf /var/lib/nbfocuser
        ! getent passwd nbfocuser >/dev/null || deluser --system --quiet nbfocuser >/dev/null 2>&1 || true
        ! getent group nbfocuser >/dev/null || delgroup --system --quiet nbfocuser >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

# The checkout's files (committed, changed or new; not what git ignores,
# such as build trees): nothing is written into the checkout itself.
mkdir "$work/src"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # shellcheck disable=SC2016 # expanded by the inner shell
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

# lintian leaves cache files in its TMPDIR: the work directory takes them.
mkdir "$work/tmp"
TMPDIR="$work/tmp" lintian --pedantic --info --fail-on error,warning,info,pedantic "$work"/*.changes >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian reports a tag that is not overridden"; }

# Every path the packages ship, to look for after the purge.
# shellcheck disable=SC2086 # a list of files
for deb in $debs; do dpkg-deb -c "$deb"; done | awk '{print $6}' | sed 's|^\.||' | grep -v '^/$' |
    sort -u >"$work/shipped"

installed=yes
# shellcheck disable=SC2086 # a list of files
apt install --no-install-recommends $debs >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "the packages did not install"; }

# Where bookworm's loader, man, udev, systemd and INDI look.
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for path in "$libdir/libNBFocuser.so.2" /lib/udev/rules.d/60-nbfocuser.rules /lib/udev/rules.d/61-nbfocuser-alpaca.rules \
    /lib/systemd/system/nbfocuser-alpaca.service /usr/share/indi/indi_nbfocuser.xml \
    /usr/share/man/man1/nbfocuser.1.gz /usr/share/man/man1/indi_nbfocuser.1.gz /usr/share/man/man1/nbfocuser-alpaca.1.gz \
    /usr/bin/nbfocuser-gadget /usr/share/man/man1/nbfocuser-gadget.1.gz; do
    [ -e "$path" ] || fail "$path was not installed"
done
# The gadget focuser comes with the tool, never with the library.
[ "$(dpkg -S /usr/bin/nbfocuser-gadget | cut -d: -f1)" = nbfocuser ] ||
    fail "nbfocuser-gadget is not in the nbfocuser package: $(dpkg -S /usr/bin/nbfocuser-gadget)"
output=$(/usr/bin/nbfocuser --simulate scan) || fail "nbfocuser --simulate scan failed: $output"
echo "$output" | grep -q '^0: NimboFocuserLark, ' || fail "nbfocuser --simulate scan printed: $output"
[ "$(getent passwd nbfocuser | cut -d: -f4)" = "$(getent group nbfocuser | cut -d: -f3)" ] ||
    fail "no system user nbfocuser with its own group"
# The state directory, as systemd makes it when the server first runs.
install -d -o nbfocuser -g nbfocuser /var/lib/nbfocuser
touch /var/lib/nbfocuser/state && chown nbfocuser:nbfocuser /var/lib/nbfocuser/state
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
installed=purged
# A directory may stay only if another package still owns it.
left=$(while read -r path; do
    case $path in
        */) [ ! -e "$path" ] || dpkg-query -S "${path%/}" >/dev/null 2>&1 || echo "$path" ;;
        *) [ ! -e "$path" ] && [ ! -L "$path" ] || echo "$path" ;;
    esac
done <"$work/shipped")
[ -z "$left" ] || fail "left after purge: $left"
# Nor what the maintainer scripts made: state, systemd's records, dpkg's own.
made=$(find /etc /var/lib /lib/udev /lib/systemd /usr/lib /usr/share -iname '*nbfocuser*' 2>/dev/null || true)
[ -z "$made" ] || fail "left after purge: $made"
! getent passwd nbfocuser >/dev/null || fail "user nbfocuser left after purge"
! getent group nbfocuser >/dev/null || fail "group nbfocuser left after purge"
for p in $packages; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) || continue
    [ "$status" = "un " ] || fail "dpkg still has $p as '$status'"
done
echo "built, linted, installed, used and purged:$(for d in $debs; do printf ' %s' "$(basename "$d")"; done)"
