"""What the tests in the USB test VM share: gadget focusers started and
stopped by process id, their controllers unbound and bound again (an unplug
and a replug as the host's USB stack sees them), the hidraw node the kernel
made for each, and the programs under test run on the real hidapi path.

The tests run only in the VM (scripts/test-usb); anywhere else they skip."""

import faulthandler
import glob
import json
import os
import queue
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

GADGET = os.environ.get("NBF_GADGET", "nbfocuser-gadget")
TOOL = os.environ.get("NBF_TOOL", "nbfocuser")
PROBE = os.environ.get("NBF_USB_PROBE", "usb_probe")
CONFIGFS = "/sys/kernel/config/usb_gadget"
# Hang guards only.
WAIT = 20


def require_vm():
    if os.environ.get("NBFOCUSER_USB_GUEST") != "1":
        print("runs in the USB test VM only (scripts/test-usb)")
        sys.exit(77)


def controllers():
    return sorted(os.listdir("/sys/class/udc"))


def wait_for(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def hidraw_of(serial):
    """The /dev/hidrawN whose USB device carries this serial number, or None."""
    for node in glob.glob("/sys/class/hidraw/hidraw*"):
        try:
            usb = os.path.realpath(os.path.join(node, "device"))
        except OSError:
            continue  # a node that went while we looked: an unplug under way
        # hidraw -> HID device -> interface -> USB device
        for up in (usb, os.path.dirname(usb), os.path.dirname(os.path.dirname(usb))):
            try:
                with open(os.path.join(up, "serial")) as f:
                    if f.read().strip() == serial:
                        return "/dev/" + os.path.basename(node)
            except OSError:
                pass
    return None


class Gadget:
    """One nbfocuser-gadget process serving a focuser on a controller."""

    def __init__(self, serial, udc, model="lark", name=None):
        self.serial = serial
        self.udc = udc
        args = [GADGET, "--model", model, "--serial", serial, "--udc", udc]
        if name is not None:
            args += ["--name", name]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if line.strip() != "serving %s on %s" % (serial, udc):
            self.process.kill()
            _, err = self.process.communicate()
            raise AssertionError("the gadget did not start: %r %r" % (line, err))
        self.node = wait_for(lambda: self._node_ready(), "the hidraw node of " + serial)

    def _node_ready(self):
        """The node, once udev has applied the rules to it (its database
        entry is written when the event is done)."""
        node = hidraw_of(self.serial)
        try:
            rdev = os.stat(node).st_rdev if node else None
        except OSError:
            return None
        if rdev is not None and os.path.exists("/run/udev/data/c%d:%d" % (os.major(rdev), os.minor(rdev))):
            return node
        return None

    @property
    def directory(self):
        return os.path.join(CONFIGFS, "nbfocuser-" + self.serial)

    def unplug(self):
        with open(os.path.join(self.directory, "UDC"), "w") as f:
            f.write("\n")
        wait_for(lambda: hidraw_of(self.serial) is None, "the node of %s to go" % self.serial)

    def replug(self):
        with open(os.path.join(self.directory, "UDC"), "w") as f:
            f.write(self.udc)
        self.node = wait_for(lambda: self._node_ready(), "the node of %s to come back" % self.serial)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        return self.process.returncode


def remove_gadget(root):
    """Takes apart a gadget directory that a killed gadget left (bound
    perhaps), in the order configfs asks: unbound, links, then directories."""
    with open(os.path.join(root, "UDC")) as f:
        bound = f.read().strip()
    if bound:
        with open(os.path.join(root, "UDC"), "w") as f:
            f.write("\n")
    for link in glob.glob(os.path.join(root, "configs/*/*")):
        if os.path.islink(link):
            os.unlink(link)
    for pattern in ("configs/*/strings/*", "configs/*", "functions/*", "strings/*", ""):
        for d in glob.glob(os.path.join(root, pattern)):
            os.rmdir(d)


class LineReader:
    """A child's output line by line with a time-out: a thread reads, so a
    child that says nothing more fails the test instead of hanging it."""

    def __init__(self, stream):
        self.stream = stream
        self.lines = queue.Queue()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            self.lines.put(line)
        self.lines.put("")

    def readline(self, timeout=WAIT):
        try:
            return self.lines.get(timeout=max(timeout, 0))
        except queue.Empty:
            raise AssertionError("no output within %.0f s" % timeout) from None

    def close(self):
        """Once the child has ended: the thread sees the end, then the pipe closes."""
        self.thread.join(WAIT)
        self.stream.close()


class GadgetTest(unittest.TestCase):
    """Each test's gadgets are stopped at its end, whatever happens."""

    def setUp(self):
        self.gadgets = []

    def tearDown(self):
        for g in self.gadgets:
            g.stop()
            self.assertFalse(os.path.exists(g.directory), "the gadget left its directory")

    def gadget(self, serial, udc=None, **kw):
        g = Gadget(serial, udc or controllers()[0], **kw)
        self.gadgets.append(g)
        return g


def tool(*args, check=True, user=None, timeout=WAIT, **kw):
    """Runs the tool; with --json its document(s), else its output."""
    command = [TOOL] + list(args)
    if user is not None:
        command = as_user(user) + command
    # A question the tool asks is answered no, never waited on.
    kw.setdefault("stdin", subprocess.DEVNULL)
    r = subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kw)
    if check and r.returncode != 0:
        raise AssertionError("%s: exit %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def tool_json(*args, **kw):
    r = tool("--json", *args, **kw)
    return json.loads(r.stdout.splitlines()[-1]), r


def as_user(user):
    """setpriv's prefix for (uid, gid, [groups]): no passwd entries needed."""
    uid, gid, groups = user
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid,
            "--groups=" + ",".join(str(g) for g in groups) if groups else "--clear-groups"]


def package(image, lark=True, version=0x02000000):
    """A firmware package: the 24-byte little-endian header, then the image."""
    return struct.pack("<IIiIIi", 0x7766626E, 1, 24, 3 if lark else 1, version, len(image)) + image


def temp_file(data, suffix=".nbfw"):
    fd, path = tempfile.mkstemp(suffix=suffix)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    return path


def main():
    require_vm()
    # A test killed at its time-out leaves its gadgets bound; the tests
    # after it start on free controllers all the same.
    for root in glob.glob(os.path.join(CONFIGFS, "nbfocuser-*")):
        print("removing %s, left by a gadget that was killed" % root)
        remove_gadget(root)
    # A test that hangs shows where, ahead of ctest's time-out (300 s).
    faulthandler.dump_traceback_later(280, exit=True)
    unittest.main(verbosity=2)
