#!/bin/sh
# Run inside a copy of a clean bookworm root, as root, with the packages in
# /srv/debs and examples/ in /srv/example: installs the packages with apt
# from their files (their dependencies from the archive), runs what they
# ship, builds the example against libnbfocuser-dev, purges them and looks
# for anything left.
set -eu
packages="libnbfocuser2 libnbfocuser-dev nbfocuser indi-nbfocuser nbfocuser-alpaca"
fail() { echo "FAIL: $*" >&2; exit 1; }
apt() { apt-get -y -qq -o Dpkg::Use-Pty=0 "$@"; }

# Every path the packages ship, to look for after the purge; the users and
# groups before them.
for deb in /srv/debs/*.deb; do dpkg-deb -c "$deb"; done | awk '{print $6}' | sed 's|^\.||' | grep -v '^/$' |
    sort -u >/srv/shipped
getent passwd | cut -d: -f1 | sort >/srv/users.before
getent group | cut -d: -f1 | sort >/srv/groups.before

apt update >/srv/update.log 2>&1 || { cat /srv/update.log >&2; fail "apt-get update failed"; }
apt install --no-install-recommends /srv/debs/*.deb >/srv/install.log 2>&1 ||
    { cat /srv/install.log >&2; fail "the packages did not install"; }
for p in $packages; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$p" | grep -q '^ii' || fail "$p is not installed"
done

# Where bookworm's loader, man, udev, systemd and INDI look.
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for path in "$libdir/libNBFocuser.so.2" /lib/udev/rules.d/60-nbfocuser.rules /lib/udev/rules.d/61-nbfocuser-alpaca.rules \
    /lib/systemd/system/nbfocuser-alpaca.service /usr/share/indi/indi_nbfocuser.xml \
    /usr/share/man/man1/nbfocuser.1.gz /usr/share/man/man1/indi_nbfocuser.1.gz /usr/share/man/man1/nbfocuser-alpaca.1.gz \
    /usr/bin/nbfocuser-gadget /usr/share/man/man1/nbfocuser-gadget.1.gz; do
    [ -e "$path" ] || fail "$path was not installed"
done
# The gadget focuser comes with the tool, never with the library.
[ "$(dpkg -S /usr/bin/nbfocuser-gadget | cut -d: -f1)" = nbfocuser ] ||
    fail "nbfocuser-gadget is not in the nbfocuser package: $(dpkg -S /usr/bin/nbfocuser-gadget)"
ldconfig -p | grep -q '^[[:space:]]*libNBFocuser\.so\.2 ' ||
    fail "ldconfig did not run: libNBFocuser.so.2 is not in the loader cache"
# The tool and the driver need the library's udev rule to open a focuser as
# a user: apt must not leave them behind without it.
removed=$(apt-get -s remove libnbfocuser2 | sed -n 's/^Remv \([^ ]*\) .*/\1/p' | sort | tr '\n' ' ')
for p in nbfocuser indi-nbfocuser; do
    case " $removed" in *" $p "*) ;; *) fail "removing libnbfocuser2 would leave $p (removes: $removed)" ;; esac
done

# The programs start with what their dependencies brought, and no more.
output=$(nbfocuser --simulate scan 2>&1) || fail "nbfocuser --simulate scan failed: $output"
echo "$output" | grep -q '^0: NimboFocuserLark, ' || fail "nbfocuser --simulate scan printed: $output"
output=$(nbfocuser --help 2>&1) || fail "nbfocuser --help failed: $output"
echo "$output" | grep -q '^Usage: nbfocuser ' || fail "nbfocuser --help printed: $output"
output=$(nbfocuser-alpaca --help 2>&1) || fail "nbfocuser-alpaca --help failed: $output"
echo "$output" | grep -q '^Usage: nbfocuser-alpaca ' || fail "nbfocuser-alpaca --help printed: $output"
# INDI's driver framework answers --help with its usage and status 1.
status=0
output=$(indi_nbfocuser --help 2>&1 </dev/null) || status=$?
# shellcheck disable=SC2015 # either failing fails
[ "$status" -le 1 ] && echo "$output" | grep -q '^Usage: indi_nbfocuser ' ||
    fail "indi_nbfocuser --help ended with $status: $output"

[ "$(getent passwd nbfocuser | cut -d: -f4)" = "$(getent group nbfocuser | cut -d: -f3)" ] ||
    fail "no system user nbfocuser with its own group"
# The state directory, as systemd makes it when the server first runs.
install -d -o nbfocuser -g nbfocuser /var/lib/nbfocuser
touch /var/lib/nbfocuser/state && chown nbfocuser:nbfocuser /var/lib/nbfocuser/state

# The example against libnbfocuser-dev, with pkg-config and with find_package.
check_run() {
    readelf -d "$1" | grep -q 'NEEDED.*libNBFocuser\.so\.2' || fail "$1 does not use the shared library"
    output=$("$1") || fail "$1 failed: $output"
    echo "$output" | grep -q '^NimboFocuser SDK 2\.0\.2: [0-9]* focusers* found$' || fail "$1 printed: $output"
}
[ "$(pkg-config --variable=libdir nbfocuser)" = "$libdir" ] ||
    fail "pkg-config finds nbfocuser.pc in $(pkg-config --variable=pcfiledir nbfocuser)"
# shellcheck disable=SC2046 # pkg-config's flags
cc -std=c99 -Wall -Wextra -Werror -o /srv/list_pkgconfig /srv/example/list_focusers.c $(pkg-config --cflags --libs nbfocuser)
check_run /srv/list_pkgconfig
# shellcheck disable=SC2015 # either failing fails
cmake -S /srv/example -B /srv/example-build -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >/srv/example.log 2>&1 &&
    cmake --build /srv/example-build >>/srv/example.log 2>&1 || { cat /srv/example.log >&2; fail "find_package(NBFocuser) build failed"; }
found=$(sed -n 's/^NBFocuser_DIR:PATH=//p' /srv/example-build/CMakeCache.txt)
[ "$found" = "$libdir/cmake/NBFocuser" ] || fail "find_package found NBFocuser in $found"
check_run /srv/example-build/list_focusers

# shellcheck disable=SC2086 # a list of packages
apt purge $packages >/srv/purge.log 2>&1 || { cat /srv/purge.log >&2; fail "purge failed"; }
# A directory may stay only if another package still owns it.
left=$(while read -r path; do
    case $path in
        */) [ ! -e "$path" ] || dpkg-query -S "${path%/}" >/dev/null 2>&1 || echo "$path" ;;
        *) [ ! -e "$path" ] && [ ! -L "$path" ] || echo "$path" ;;
    esac
done </srv/shipped)
[ -z "$left" ] || fail "left after purge: $left"
# Nor what the maintainer scripts made: state, systemd's records, dpkg's own.
made=$(find /etc /var /lib /usr -iname '*nbfocuser*' 2>/dev/null || true)
[ -z "$made" ] || fail "left after purge: $made"
getent passwd | cut -d: -f1 | sort | comm -13 /srv/users.before - | grep . && fail "users left after purge"
getent group | cut -d: -f1 | sort | comm -13 /srv/groups.before - | grep . && fail "groups left after purge"
for p in $packages; do
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) || continue
    [ "$status" = "un " ] || fail "dpkg still has $p as '$status'"
done
echo "installed, used and purged in a clean root: $(cd /srv/debs && echo *.deb)"
