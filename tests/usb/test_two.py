"""Two processes on one real /dev/hidrawN, and two gadget focusers on two
controllers. The cross-process lock is a flock on the node itself: a
process holding it holds up exchanges with that focuser only."""

import fcntl
import os
import subprocess
import time

import usb_env
from usb_env import PROBE, GadgetTest, controllers, tool_json


def start_probe(serial, *args):
    return subprocess.Popen([PROBE, serial] + [str(a) for a in args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def ready_probe(serial, *args):
    """A probe that has scanned and waits for go() to start its exchanges."""
    p = start_probe(serial, *args)
    line = p.stdout.readline()
    assert line == "ready\n", line
    return p


def go(p):
    p.stdin.write("go\n")
    p.stdin.flush()


def finish(p, timeout=60):
    out, _ = p.communicate(timeout=timeout)
    return p.returncode, out


class HeldLock:
    """The focuser's cross-process lock, taken as any process would take it."""

    def __init__(self, node):
        self.fd = os.open(node, os.O_RDONLY)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def release(self):
        fcntl.flock(self.fd, fcntl.LOCK_UN)
        os.close(self.fd)


class TwoProcesses(GadgetTest):
    def test_exchanges_kept_apart(self):
        g = self.gadget("NBF-USB-0401")
        # Each round checks that every reply is the one its own request
        # asked for; interleaved reports on the node would break that.
        probes = [start_probe(g.serial, "hammer", 150) for _ in range(2)]
        for p in probes:
            code, out = finish(p)
            self.assertEqual(code, 0, out)
            self.assertIn("rounds=150", out)

    def test_lock_is_on_the_node(self):
        g = self.gadget("NBF-USB-0402")
        p = ready_probe(g.serial, "wait-roundtrip", 10)
        lock = HeldLock(g.node)
        try:
            go(p)
            time.sleep(1.5)
            self.assertIsNone(p.poll(), "an exchange ran while another process held the focuser's lock")
        finally:
            lock.release()
        code, out = finish(p)
        self.assertEqual(code, 0, out)


class TwoGadgets(GadgetTest):
    def test_choice_by_serial_and_no_waiting_between_them(self):
        a_udc, b_udc = controllers()
        a = self.gadget("NBF-USB-0411", a_udc, name="Left")
        b = self.gadget("NBF-USB-0412", b_udc, model="main", name="Right")
        self.assertNotEqual(a.node, b.node)
        doc, _ = tool_json("scan")
        self.assertEqual(sorted(f["serialNumber"] for f in doc["focusers"]), [a.serial, b.serial])
        self.assertEqual(tool_json("-d", b.serial, "info")[0]["model"], "NimboFocuser")
        self.assertEqual(tool_json("-d", "Left", "info")[0]["model"], "NimboFocuserLark")
        tool_json("-d", a.serial, "moveto", "100")
        self.assertEqual(tool_json("-d", b.serial, "status")[0]["positionSteps"], 0)

        # The probe scans first, which asks both focusers; the lock is taken after.
        p = ready_probe(b.serial, "wait-roundtrip", 50)
        lock = HeldLock(a.node)
        try:
            go(p)
            code, out = finish(p, timeout=20)
            self.assertEqual(code, 0, "an exchange with one focuser waited for the other's lock: " + out)
        finally:
            lock.release()


if __name__ == "__main__":
    usb_env.main()
