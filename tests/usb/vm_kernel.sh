#!/bin/sh
# Makes the USB test VM's kernel once: Debian's own kernel package, fetched
# with apt-get download, unpacked (never installed) and depmod-ed in a cache
# directory outside the tree, and reused while that version is current.
# Prints the directory (vmlinuz, root/lib/modules/VERSION, version).
# Exit 77 with the reason on standard error when it cannot be had.
set -eu
cache=${NBFOCUSER_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/nbfocuser/usb-vm}
mkdir -p "$cache"

package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
if [ -z "$package" ]; then
    # No package lists: a kernel fetched before will do.
    last=$(ls -d "$cache"/*/ready 2>/dev/null | tail -n 1)
    [ -n "$last" ] && { dirname "$last"; exit 0; }
    echo "no Debian kernel package known to apt (linux-image-amd64) and none cached in $cache" >&2
    exit 77
fi
version=${package#linux-image-}
dir=$cache/$version
[ -f "$dir/ready" ] && { echo "$dir"; exit 0; }

for tool in dpkg-deb depmod; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (dpkg, kmod)" >&2; exit 77; }
done
work=$(mktemp -d "$cache/.make-XXXXXX")
trap 'rm -rf "$work"' EXIT
if ! (cd "$work" && apt-get download -q "$package" >/dev/null 2>"$work/apt.log"); then
    echo "cannot download $package: $(tail -n 1 "$work/apt.log")" >&2
    exit 77
fi
dpkg-deb -x "$work"/*.deb "$work/unpacked"
mkdir -p "$work/root/lib"
mv "$work/unpacked/lib/modules" "$work/root/lib/modules"
mv "$work/unpacked/boot/vmlinuz-$version" "$work/vmlinuz"
rm -rf "$work/unpacked" "$work"/*.deb "$work/apt.log"
depmod -b "$work/root" "$version"
echo "$version" >"$work/version"
rm -rf "$dir"
mv "$work" "$dir"
trap - EXIT
touch "$dir/ready"
echo "$dir"
