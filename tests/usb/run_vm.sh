#!/bin/sh
# Boots the USB test VM and runs the tests labelled usb inside it:
#   run_vm.sh SOURCE_DIR BUILD_DIR RESULTS_DIR
# Debian's kernel (vm_kernel.sh) under qemu with -accel tcg; the host's root
# shared read-only over 9p, the source tree and the kernel read-only and the
# build tree and RESULTS_DIR writable at their own paths, so the guest runs
# the very binaries built here. The guest's ctest writes its
# JUnit report to RESULTS_DIR/usb.xml, which report_result.py reads for
# each test. Where the VM cannot run, RESULTS_DIR/skipped says why and the
# exit status is 77.
set -eu
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
results=$3
rm -rf "$results"
mkdir -p "$results"
results=$(cd "$results" && pwd)

skip() {
    echo "$*" | tee "$results/skipped" >&2
    exit 77
}
if [ "${NBFOCUSER_USB_VM:-}" != 1 ]; then
    skip "the USB test VM runs from scripts/test-usb (NBFOCUSER_USB_VM=1)"
fi
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is missing (package qemu-system-x86)"
[ -x /bin/busybox ] && file -L /bin/busybox | grep -q static || skip "a static /bin/busybox is missing (package busybox-static)"
command -v modprobe >/dev/null || skip "modprobe is missing (package kmod)"
[ -x /lib/systemd/systemd-udevd ] || skip "systemd-udevd is missing (package udev)"
# NBF_USB_TESTS: a regular expression (no spaces) of the usb tests to run,
# such as Unplug; the others are reported skipped.
tests=${NBF_USB_TESTS:-}
case "$tests" in *" "*) echo "NBF_USB_TESTS holds no spaces" >&2; exit 2 ;; esac
[ -z "$tests" ] || echo "$tests" >"$results/chosen"
kernel=$(sh "$src/tests/usb/vm_kernel.sh" 2>"$results/kernel.log") || skip "no kernel for the VM: $(cat "$results/kernel.log")"
version=$(cat "$kernel/version")

# The initramfs is made at each run (a few hundred KiB): busybox, the
# modules that reach the 9p root, and the first process.
initramfs=$results/initramfs
mkdir -p "$initramfs/bin" "$initramfs/modules" "$initramfs/newroot" "$initramfs/proc" "$initramfs/sys" "$initramfs/dev"
cp /bin/busybox "$initramfs/bin/busybox"
cp "$src/tests/usb/initramfs_init.sh" "$initramfs/init"
chmod 755 "$initramfs/init"
: >"$initramfs/modules/order"
for m in virtio_pci 9pnet_virtio 9p; do
    modprobe -d "$kernel/root" -S "$version" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
done | awk '!seen[$0]++' | while read -r ko; do
    cp "$ko" "$initramfs/modules/"
    basename "$ko" >>"$initramfs/modules/order"
done
(cd "$initramfs" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$results/initrd.img"
rm -rf "$initramfs"

# The guest finds its modules, the build tree and the results at the same
# paths as here; the kernel command line names them.
qemu-system-x86_64 -accel tcg -m 1536 -smp 2 -nographic -no-reboot -nodefaults \
    -serial "file:$results/console.log" -monitor none \
    -kernel "$kernel/vmlinuz" -initrd "$results/initrd.img" \
    -append "console=ttyS0 panic=-1 quiet loglevel=4 nbf_build=$build nbf_results=$results nbf_kernel=$kernel nbf_source=$src nbf_session=$src/tests/usb/guest_session.sh nbf_tests=$tests" \
    -virtfs "local,path=/,mount_tag=hostroot,readonly=on,security_model=none,multidevs=remap" \
    -virtfs "local,path=$src,mount_tag=source,readonly=on,security_model=none,multidevs=remap" \
    -virtfs "local,path=$kernel,mount_tag=kernel,readonly=on,security_model=none" \
    -virtfs "local,path=$build,mount_tag=build,security_model=none,multidevs=remap" \
    -virtfs "local,path=$results,mount_tag=results,security_model=none" 2>"$results/qemu.log" &
qemu=$!
trap 'kill "$qemu" 2>/dev/null; wait "$qemu" 2>/dev/null' INT TERM
waited=0
while kill -0 "$qemu" 2>/dev/null; do
    [ -f "$results/finished" ] && break
    sleep 1
    waited=$((waited + 1))
    if [ "$waited" -ge "${NBFOCUSER_USB_VM_TIMEOUT:-900}" ]; then
        echo "the VM did not finish within $waited s; its console:" >&2
        tail -n 40 "$results/console.log" >&2
        kill "$qemu"
        break
    fi
done
qemu_status=0
wait "$qemu" || qemu_status=$?
trap - INT TERM
# A qemu that could not start a machine at all (no TCG, no memory, a
# sandbox that forbids it) is a machine where the VM cannot run.
if [ "$qemu_status" -ne 0 ] && [ ! -s "$results/console.log" ]; then
    skip "qemu cannot run here (exit $qemu_status): $(tail -n 3 "$results/qemu.log")"
fi
if [ ! -f "$results/usb.xml" ]; then
    echo "the VM ran no tests; its console:" >&2
    tail -n 60 "$results/console.log" >&2
    exit 1
fi
cat "$results/ctest.log"
