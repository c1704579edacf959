"""The INDI driver (under indiserver in the guest) and the Alpaca server on
a gadget focuser, without simulation: connect, a move, the temperature,
and an unplug and replug that each follows back with a fresh position."""

import json
import os
import subprocess
import sys
import tempfile
import shutil
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.environ.get("NBF_INDI_DIR", ""))

import usb_env
from usb_env import GadgetTest, wait_for

ALPACA = os.environ.get("NBF_ALPACA", "nbfocuser-alpaca")


class Indi(GadgetTest):
    def setUp(self):
        super().setUp()
        if "NBF_INDI_DRIVER" not in os.environ:
            self.skipTest("built without the INDI driver")
        import indi_harness
        self.g = self.gadget("NBF-USB-0701")
        self.server = indi_harness.Server(simulate=None).start()
        self.addCleanup(self.server.cleanup)
        self.server.connect(simulation=False)

    def position(self):
        return round(self.server.number("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION"))

    def test_move_and_temperature(self):
        self.assertEqual(self.server.get("NBF_IDENTITY.SERIAL"), self.g.serial)
        self.assertAlmostEqual(self.server.number("FOCUS_TEMPERATURE.TEMPERATURE"), 25.0, places=2)
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=500")
        self.server.wait(lambda: self.server.state("ABS_FOCUS_POSITION") == "Ok" and self.position() == 500,
                         what="the move to 500")

    def test_replug(self):
        self.server.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=3000")
        self.server.wait_state("ABS_FOCUS_POSITION", "Busy")
        self.g.unplug()
        self.server.wait_state("ABS_FOCUS_POSITION", "Alert")
        time.sleep(0.5)
        self.g.replug()
        # The firmware finished the move meanwhile; the driver must show
        # where the focuser is now, not where it was at the unplug.
        self.server.wait(lambda: self.server.state("ABS_FOCUS_POSITION") != "Alert" and self.position() == 3000,
                         timeout=20, what="the driver back with the position 3000")


class Alpaca(GadgetTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(ALPACA):
            self.skipTest("built without the Alpaca server")
        self.g = self.gadget("NBF-USB-0711")
        self.home = tempfile.mkdtemp(prefix="nbf-usb-alpaca-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.server = subprocess.Popen(
            [ALPACA, "--port", "0", "--no-discovery", "--config", os.path.join(self.home, "alpaca.json")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(self.stop_server)
        for line in self.server.stdout:
            if line.startswith("listening on "):
                self.base = line.split()[2].rstrip("/")
                break
        else:
            self.fail("the Alpaca server did not start")
        self.transaction = 0
        self.put("connected", Connected="True")

    def stop_server(self):
        self.server.terminate()
        self.server.wait(20)
        self.server.stdout.close()

    def call(self, method, member, **form):
        self.transaction += 1
        form = dict(form, ClientID="7", ClientTransactionID=str(self.transaction))
        url = "%s/api/v1/focuser/0/%s" % (self.base, member)
        data = urllib.parse.urlencode(form)
        if method == "GET":
            request = urllib.request.Request(url + "?" + data)
        else:
            request = urllib.request.Request(url, data=data.encode(), method="PUT")
        with urllib.request.urlopen(request, timeout=20) as r:
            return json.loads(r.read())

    def get(self, member):
        return self.call("GET", member)

    def put(self, member, **form):
        doc = self.call("PUT", member, **form)
        self.assertEqual(doc["ErrorNumber"], 0, doc)
        return doc

    def test_move_and_temperature(self):
        self.assertTrue(self.get("connected")["Value"])
        self.assertEqual(self.get("temperature")["Value"], 25.0)
        self.put("move", Position="500")
        wait_for(lambda: not self.get("ismoving")["Value"] and self.get("position")["Value"] == 500,
                 "the move to 500")

    def test_replug(self):
        self.put("move", Position="3000")
        self.g.unplug()
        wait_for(lambda: self.get("position")["ErrorNumber"] == 0x505, "the unplug to show")
        self.assertFalse(self.get("connected")["Value"])
        time.sleep(0.5)
        self.g.replug()
        wait_for(lambda: self.get("connected")["Value"] and self.get("position")["Value"] == 3000,
                 "the server back with the position 3000")


if __name__ == "__main__":
    usb_env.main()
