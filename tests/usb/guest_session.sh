#!/bin/sh
# The USB test VM's session, first process after the initramfs: USB gadget
# and host modules, configfs, udev with the project's rules, then the tests
# labelled usb; the VM powers off when they are done.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LANG=C.UTF-8
arg() { sed -n "s/.*nbf_$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
build=$(arg build)
results=$(arg results)
kernel=$(arg kernel)
log=$results/session.log
exec >"$log" 2>&1
set -x
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
hostname usbvm
# Loopback only: the servers under test listen on 127.0.0.1.
ip link set lo up 2>/dev/null || busybox ip link set lo up

# The modules come from the unpacked kernel package, not the host's /lib.
load() { modprobe -d "$kernel/root" "$@"; }
# Full speed like the focuser; two controllers for two gadgets.
load dummy_hcd is_high_speed=0 num=2
for m in libcomposite usb_f_hid usbhid hid_generic; do load "$m"; done
mount -t configfs configfs /sys/kernel/config

# Groups the rules name that this host's /etc/group may lack (the Alpaca
# server's package makes nbfocuser), on a writable copy.
cp /etc/group /run/group
grep -q '^plugdev:' /run/group || echo 'plugdev:x:46:' >>/run/group
grep -q '^nbfocuser:' /run/group || echo 'nbfocuser:x:990:' >>/run/group
mount --bind /run/group /etc/group

# The project's udev rules, as built, where udev reads them.
mkdir -p /run/udev/rules.d
cp "$build"/packaging/*.rules "$build"/alpaca/*.rules /run/udev/rules.d/ 2>/dev/null
ls -l /run/udev/rules.d
/lib/systemd/systemd-udevd --daemon --resolve-names=early
udevadm trigger --action=add
udevadm settle --timeout=30

export NBFOCUSER_USB_GUEST=1
tests=$(arg tests)
cd "$build" && ctest -L '^usb$' ${tests:+-R "$tests"} --output-on-failure --timeout 300 --output-junit "$results/usb.xml" </dev/null >"$results/ctest.log" 2>&1
echo $? >"$results/ctest.rc"
set +x
udevadm control --exit
sync
: >"$results/finished"
sync
poweroff -f
