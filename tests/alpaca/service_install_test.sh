#!/bin/sh
# Installs the build tree into a temporary prefix and checks what the Alpaca
# server's service needs: the binary, the systemd unit naming it by that
# prefix and running it as nbfocuser, and the udev rule for the build's USB
# ids. Arguments: build directory, USB vendor and product id (hex, as udev
# writes them).
set -eu
build=$1 vid=$2 pid=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
unit="$work/prefix/lib/systemd/system/nbfocuser-alpaca.service"
rule="$work/prefix/lib/udev/rules.d/61-nbfocuser-alpaca.rules"
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
[ -x "$work/prefix/bin/nbfocuser-alpaca" ] || fail "no bin/nbfocuser-alpaca"
[ -f "$unit" ] || { echo "FAIL: no unit" >&2; exit 1; }
for line in "ExecStart=$work/prefix/bin/nbfocuser-alpaca --config /var/lib/nbfocuser/alpaca.json" \
    "User=nbfocuser" "Group=nbfocuser" "SupplementaryGroups=plugdev" "StateDirectory=nbfocuser" "DeviceAllow=char-hidraw rw" \
    "NoNewPrivileges=yes" "ProtectSystem=strict" "ProtectHome=yes" "PrivateTmp=yes" \
    "SystemCallFilter=~@privileged @resources" "ProcSubset=pid" "RemoveIPC=yes" "MemoryMax=320M" "TasksMax=64"; do
    grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
grep -q '^PrivateDevices=yes' "$unit" && fail "PrivateDevices hides /dev/hidraw*"
grep -qF "ATTRS{idVendor}==\"$vid\", ATTRS{idProduct}==\"$pid\", GROUP=\"plugdev\", MODE=\"0660\"" "$rule" ||
    fail "the udev rule does not give group plugdev the focuser $vid:$pid"
if command -v systemd-analyze >/dev/null 2>&1; then
    systemd-analyze verify "$unit" 2>"$work/verify" || true
    # It cannot know the user, who is made by the Debian package.
    if grep -v -e 'nbfocuser' "$work/verify" | grep -q .; then
        cat "$work/verify" >&2
        fail "systemd-analyze verify complains"
    fi
fi
[ "$status" -eq 0 ] && echo "unit, rule and binary in place"
exit "$status"
