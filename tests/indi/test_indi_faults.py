"""The fault matrix through indiserver: silences of 0.3, 1, 3 and 8 s while
idle, during a move, during a scan and during a firmware upload; an unplug
during a move, plugged back after the motor has arrived; a Disconnect and
Connect during a move; a stall. Every case ends with a move that arrives,
with no user action between. One CTest entry per case, so that they run
side by side."""

import os
import tempfile
import time
import unittest

from indi_harness import Server
from test_indi_driver import firmware_package

SILENCES = (0.3, 1, 3, 8)


def silence_case(seconds, phase):
    return ("silent_%s_%s" % (str(seconds).replace(".", "_"), phase), phase, seconds)


CASES = [silence_case(s, p) for p in ("idle", "move", "scan", "upload") for s in SILENCES] + [
    ("unplug_move_replug_after_arrival", "unplug", 0),
    ("reconnect_move", "reconnect", 0),
    ("stall_move", "stall", 0),
]


def first_ok_after_last_alert(updates):
    alerts = [i for i, u in enumerate(updates) if u[1] == "Alert"]
    if not alerts:
        return None
    return next((u for u in updates[alerts[-1] + 1:] if u[1] == "Ok"), None)


class FaultMatrix(unittest.TestCase):
    def setUp(self):
        self.server = Server("lark")
        self.addCleanup(self.server.cleanup)
        self.server.start()
        self.server.connect()

    def position(self):
        return round(self.server.number("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION"))

    def start_move(self, distance):
        start = self.position()
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % (start + distance))
        self.server.wait(lambda: self.position() > start, what="the move to start")
        return start + distance

    def silent(self, on):
        self.server.setprop("NBF_SIM_SILENT.%s=On" % ("ON" if on else "OFF"))

    def upload(self):
        image = bytes([2, 3, 4, 0]) + bytes((i * 31 + 7) & 0xFF for i in range(32768 - 4))
        with tempfile.NamedTemporaryFile(prefix="nbf-package-", delete=False) as f:
            f.write(firmware_package(image))
        self.addCleanup(os.unlink, f.name)
        probe = self.server.probe(60, "--text", "NBF_FIRMWARE_TEXT.PACKAGE_BASE64=%s" % f.name,
                                  "--end", "NBF_FIRMWARE_TEXT=done")
        self.addCleanup(probe.stop)
        probe.wait_for(lambda text: text.startswith("UPDATE NBF_FIRMWARE_PROGRESS Busy") and
                       float(text.split()[3]) > 0)
        return probe

    def run_case(self, phase, seconds):
        if phase == "idle":
            self.silent(True)
            time.sleep(seconds)
            self.silent(False)
        elif phase == "move":
            self.start_move(3000)
            self.silent(True)
            time.sleep(seconds)
            self.silent(False)
        elif phase == "scan":
            self.silent(True)
            self.server.setprop("NBF_RESCAN.RESCAN=On")  # a scan during the silence
            time.sleep(seconds)
            self.silent(False)
        elif phase == "upload":
            probe = self.upload()
            self.silent(True)
            time.sleep(seconds)
            self.silent(False)
            self.assertEqual(probe.finish(), 0, "the upload ended")
            self.assertEqual([s for _, s, _ in probe.updates("NBF_FIRMWARE")][-1], "Alert",
                             "an upload cut by a silence ends with an error")
        elif phase == "unplug":
            target = self.start_move(1500)
            probe = self.server.probe(40)
            self.addCleanup(probe.stop)
            probe.wait_for(lambda text: text == "READY")
            self.server.setprop("NBF_SIM_PLUG.UNPLUGGED=On")
            self.server.wait_state("ABS_FOCUS_POSITION", "Alert")
            time.sleep(2)  # the motor arrives meanwhile
            self.server.setprop("NBF_SIM_PLUG.PLUGGED=On")
            self.server.wait_state("NBF_IDENTITY", "Ok", timeout=20)
            # On the probe's own stream: a state read over another connection
            # may come before the probe has the same update.
            back = probe.wait_updates("ABS_FOCUS_POSITION", first_ok_after_last_alert, "the position to be Ok again", 20)
            self.assertEqual(back[2][0], target, "the first position after the return is the focuser's own")
        elif phase == "reconnect":
            first = self.start_move(3000)
            self.server.setprop("CONNECTION.DISCONNECT=On")
            self.server.wait(lambda: self.server.get("CONNECTION.CONNECT") == "Off")
            self.server.setprop("CONNECTION.CONNECT=On")
            self.server.wait(lambda: "NBF_IDENTITY.SERIAL" in self.server.getprop("NBF_IDENTITY.SERIAL", check=False))
            self.assertNotEqual(self.server.state("ABS_FOCUS_POSITION"), "Busy")
            self.server.wait(lambda: self.server.state("ABS_FOCUS_POSITION") != "Busy")
            self.server.wait(lambda: self.position() == first, timeout=20, what="the first move's motor to arrive")
        elif phase == "stall":
            self.start_move(3000)
            self.server.setprop("NBF_SIM_STALL.STALL=On")
            self.server.wait_state("NBF_STALL", "Alert")
            self.server.wait_state("ABS_FOCUS_POSITION", "Alert")
            self.server.setprop("NBF_CLEAR_STALL.CLEAR=On")
            self.server.wait_state("NBF_STALL", "Ok")

    def end_with_a_move_that_arrives(self):
        time.sleep(0.6)  # a poll after the fault
        self.server.wait_state("NBF_IDENTITY", "Ok", timeout=20)
        self.server.wait(lambda: self.server.state("ABS_FOCUS_POSITION") != "Busy", timeout=20)
        target = self.position() + 100
        end = self.server.move_to(target)
        self.assertEqual(end[1], "Ok", "the move after the fault did not end Ok")
        self.assertEqual(end[2][0], target)
        self.assertEqual(self.position(), target)
        self.assertEqual(self.server.state("NBF_IDENTITY"), "Ok")


def _make(phase, seconds):
    def test(self):
        self.run_case(phase, seconds)
        self.end_with_a_move_that_arrives()
    return test


for _name, _phase, _seconds in CASES:
    setattr(FaultMatrix, "test_" + _name, _make(_phase, _seconds))


if __name__ == "__main__":
    for name, _, _ in CASES:
        print(name)
