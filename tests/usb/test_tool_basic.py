"""The tool finds a gadget focuser on the real hidraw path and reads it:
scan, info and status as the kernel's usbhid delivers them."""

import os

import usb_env
from usb_env import GadgetTest, tool, tool_json


class ToolBasic(GadgetTest):
    def test_scan_info_status(self):
        g = self.gadget("NBF-USB-0001", name="Bench focuser")
        doc, _ = tool_json("scan")
        self.assertEqual(doc["result"], "success")
        self.assertEqual(len(doc["focusers"]), 1, doc)
        found = doc["focusers"][0]
        self.assertEqual(found["model"], "NimboFocuserLark")
        self.assertEqual(found["serialNumber"], "NBF-USB-0001")
        self.assertEqual(found["friendlyName"], "Bench focuser")
        self.assertEqual(found["protocolVersion"], "16.1.0")

        info, _ = tool_json("info")
        self.assertEqual(info["generation"], 2)
        self.assertEqual(info["bluetoothName"], "NBF-USB-0001")

        status, _ = tool_json("status")
        self.assertEqual(status["positionSteps"], 0)
        self.assertFalse(status["moving"])
        self.assertAlmostEqual(status["thermistorCelsius"], 25.01, places=2)
        self.assertEqual(status["sensorCelsius"], 25.0)
        # The node udev made for it is the one the kernel lists for its serial.
        self.assertTrue(os.path.exists(g.node))

    def test_generation_one_model(self):
        self.gadget("NBF-USB-0002", model="main")
        info, _ = tool_json("info")
        self.assertEqual(info["model"], "NimboFocuser")
        self.assertEqual(info["generation"], 1)
        status, _ = tool_json("status")
        self.assertNotIn("secondThermistorCelsius", {k for k, v in status.items() if v is not None})

    def test_no_focuser_after_the_gadget_ends(self):
        g = self.gadget("NBF-USB-0003")
        self.assertEqual(g.stop(), 0)
        self.assertFalse(os.path.exists(g.directory))
        r = tool("scan", check=False)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)


if __name__ == "__main__":
    usb_env.main()
