#!/bin/busybox sh
# The USB test VM's first process: loads the virtio and 9p modules, mounts
# the host's root read-only with the build tree and the results directory
# writable over it, and switches to it for the guest session.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for m in $(cat /modules/order); do insmod "/modules/$m" || echo "initramfs: insmod $m failed"; done

arg() { sed -n "s/.*nbf_$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
build=$(arg build)
results=$(arg results)
session=$(arg session)
opts=trans=virtio,version=9p2000.L,msize=262144
# What does not change while the VM runs is cached in the guest: every
# program start reads many files over 9p.
mount -t 9p -o "$opts,ro,cache=loose" hostroot /newroot || { echo "initramfs: cannot mount the host's root"; poweroff -f; }
for d in tmp run var/tmp var/log; do
    [ -d "/newroot/$d" ] && mount -t tmpfs -o mode=0755 tmpfs "/newroot/$d"
done
chmod 1777 /newroot/tmp /newroot/var/tmp
# Then the trees the tests need, at their host paths, over the tmpfs
# directories too (a clone in /tmp): the source and the kernel read-only,
# the build tree (which may lie inside the source) and the results writable.
share() {
    mkdir -p "/newroot$2" 2>/dev/null
    mount -t 9p -o "$opts$3" "$1" "/newroot$2" || echo "initramfs: cannot mount $1 on $2"
}
share source "$(arg source)" ,ro,cache=loose
share kernel "$(arg kernel)" ,ro,cache=loose
share build "$build" ,cache=none
share results "$results" ,cache=none
mount --move /proc /newroot/proc
mount --move /sys /newroot/sys
mount --move /dev /newroot/dev
exec switch_root /newroot /bin/sh "$session"
