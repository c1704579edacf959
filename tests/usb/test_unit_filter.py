"""The Alpaca server on a gadget focuser under strace: it opens the
focuser's hidraw node, connects and moves it, and every system call it
makes is one the systemd unit's filter allows (the unit's limits and
filters must not keep the real USB path from working)."""

import os
import shutil
import sys
import tempfile
import time
import unittest

import usb_env
from usb_env import GadgetTest, wait_for

ALPACA = os.environ.get("NBF_ALPACA", "nbfocuser-alpaca")
UNIT = os.environ.get("NBF_ALPACA_UNIT", "")
sys.path.insert(0, os.environ.get("NBF_ALPACA_TESTS_DIR", ""))


class UnitFilter(GadgetTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(ALPACA) or not UNIT:
            self.skipTest("built without the Alpaca server")
        for tool in ("strace", "systemd-analyze"):
            if shutil.which(tool) is None:
                self.skipTest("no " + tool)
        self.g = self.gadget("NBF-USB-0721")
        self.work = tempfile.mkdtemp(prefix="nbf-usb-unit-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_the_focuser_opens_and_moves_under_the_units_filter(self):
        import unit_syscalls_test as traced

        def exercise(port, discovery):
            traced.form(port, "/api/v1/focuser/0/connected", "Connected=true&ClientID=1&ClientTransactionID=1")
            traced.form(port, "/api/v1/focuser/0/move", "Position=300&ClientID=1&ClientTransactionID=2")
            wait_for(lambda: traced.request(port, "GET", "/api/v1/focuser/0/position?ClientID=1")["Value"] == 300,
                     "the move to 300")
            time.sleep(0.5)  # the polling goes on

        calls, hidden = traced.traced_calls(ALPACA, self.work, [], exercise)
        self.assertEqual(calls - traced.allowed_calls(UNIT), set(), "calls the unit's filter kills the server for")
        self.assertEqual(hidden, set(), "what ProcSubset=pid hides")
        node = usb_env.hidraw_of(self.g.serial)
        with open(os.path.join(self.work, "trace")) as f:
            opened = [line for line in f if '"%s"' % node in line and "openat" in line and "O_RDWR" in line]
        self.assertTrue(opened, "the server did not open " + node)
        self.assertTrue(all(" = -1 " not in line for line in opened), opened)


if __name__ == "__main__":
    usb_env.main()
