#!/bin/sh
# Builds the Debian package with cpack and checks its file list and its
# declared dependencies. Argument: build directory.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
package=$(find "$work" -maxdepth 1 -name '*.deb')
[ -n "$package" ] || { echo "FAIL: cpack made no package" >&2; exit 1; }
dpkg-deb -c "$package" | awk '{print $6}' > "$work/files"

status=0
for pattern in \
    '^\./usr/lib/.*libNBFocuser\.so\.2\.0\.2$' \
    '^\./usr/lib/.*libNBFocuser\.so\.2$' \
    '^\./usr/include/NBFocuser\.h$' \
    '^\./usr/lib/.*pkgconfig/nbfocuser\.pc$' \
    '^\./usr/lib/.*cmake/NBFocuser/NBFocuserConfig\.cmake$' \
    '^\./usr/lib/.*cmake/NBFocuser/NBFocuserTargets\.cmake$' \
    '^\./usr/bin/nbfocuser$' \
    '^\./usr/share/man/man1/nbfocuser\.1' \
    '^\./usr/lib/udev/rules\.d/60-nbfocuser\.rules$'; do
    grep -q "$pattern" "$work/files" || { echo "FAIL: no file matches $pattern" >&2; status=1; }
done
depends=$(dpkg-deb -f "$package" Depends)
echo "$depends" | grep -q 'libudev1' || { echo "FAIL: Depends is '$depends'" >&2; status=1; }
dpkg-deb --fsys-tarfile "$package" | tar -xO --wildcards '*/60-nbfocuser.rules' | grep -q 'TAG+="uaccess"' ||
    { echo "FAIL: the udev rule grants no uaccess" >&2; status=1; }
dpkg-deb --fsys-tarfile "$package" | tar -xO --wildcards '*/nbfocuser.pc' | grep -q '^prefix=/usr$' ||
    { echo "FAIL: nbfocuser.pc does not point at /usr" >&2; status=1; }
[ "$status" -eq 0 ] && echo "package $(basename "$package") holds every file; Depends: $depends"
exit "$status"
