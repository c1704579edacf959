"""Every command of the tool on a gadget focuser, through the real hidraw
path: motion in real time, the three names, the configuration and a
firmware upload, whose time is reported beside the USB full-speed bound."""

import os
import time

import usb_env
from usb_env import GadgetTest, package, temp_file, tool, tool_json, wait_for

# Two 1 ms frames per 32-byte block at full speed (the request, the reply).
BLOCK_BYTES = 32
FRAME_S = 0.001


def position():
    doc, _ = tool_json("status")
    return doc["positionSteps"], doc["moving"]


class ToolCommands(GadgetTest):
    def setUp(self):
        super().setUp()
        self.g = self.gadget("NBF-USB-0101")

    def test_motion(self):
        # Long enough to be seen moving from a slow guest.
        doc, _ = tool_json("moveto", "2000")
        self.assertEqual(doc["positionSteps"], 2000)
        pos, moving = position()
        self.assertTrue(moving and 0 <= pos < 2000, (pos, moving))
        wait_for(lambda: position() == (2000, False), "the move to 2000 to end")

        tool("move", "-1750")
        wait_for(lambda: position() == (250, False), "the move by -1750 to end")

        tool("move", "5000")
        time.sleep(0.2)
        tool("stop")
        stopped, moving = position()
        self.assertFalse(moving)
        self.assertTrue(250 < stopped < 5250, stopped)
        time.sleep(0.2)
        self.assertEqual(position(), (stopped, False))

        tool("sync", "1234")
        self.assertEqual(position(), (1234, False))
        tool("zero")
        self.assertEqual(position(), (0, False))
        tool("clear-stall")
        doc, _ = tool_json("status")
        self.assertFalse(doc["stalled"])
        # Generation 2: the direction of the last move and the speed.
        self.assertEqual(doc["raw"]["statusShort16"], 1000)

    def test_names(self):
        tool("name", "set", "Left focuser")
        tool("bt-name", "set", "NBF-LEFT")
        self.assertEqual(tool_json("name", "get")[0]["friendlyName"], "Left focuser")
        self.assertEqual(tool_json("bt-name", "get")[0]["bluetoothName"], "NBF-LEFT")
        tool("-y", "serial", "set", "NBF-USB-0199")
        self.assertEqual(tool_json("serial", "get")[0]["serialNumber"], "NBF-USB-0199")
        # The friendly name picks the focuser.
        self.assertEqual(tool_json("-d", "Left focuser", "info")[0]["serialNumber"], "NBF-USB-0199")
        tool("-y", "factory-reset")
        self.assertEqual(tool_json("name", "get")[0]["friendlyName"], "Gadget focuser")
        self.assertEqual(tool_json("serial", "get")[0]["serialNumber"], "NBF-USB-0199")

    def test_config(self):
        before, _ = tool_json("config", "get")
        self.assertEqual(before["generation"], 2)
        doc, _ = tool_json("config", "set", "configInt0=4321", "configByte12=7", "configInt19=-5")
        after, _ = tool_json("config", "get")
        expected = dict(before["config"], configInt0=4321, configByte12=7, configInt19=-5)
        self.assertEqual(after["config"], expected)
        tool("-y", "factory-reset")
        self.assertEqual(tool_json("config", "get")[0]["config"], before["config"])

    def test_firmware_upload(self):
        image = bytes([0x03, 0x04, 0x05, 0x00]) + bytes((i * 7) & 0xFF for i in range(57344 - 4))
        path = temp_file(package(image))
        try:
            doc, _ = tool_json("-y", "upgrade", path, timeout=120)
        finally:
            os.unlink(path)
        self.assertEqual(doc["result"], "success", doc)
        info, _ = tool_json("info")
        self.assertEqual(info["firmwareVersion"], "3.4.5")
        blocks = len(image) // BLOCK_BYTES
        bound = blocks * 2 * FRAME_S
        elapsed = doc["elapsedMs"] / 1000.0
        # A measurement, not a limit: dummy_hcd does not keep USB frame times.
        print("upload of %d bytes (%d blocks): %.3f s; USB full-speed bound %.3f s; ratio %.2f"
              % (len(image), blocks, elapsed, bound, elapsed / bound))

    def test_package_for_the_other_model(self):
        # Refused by the library before a block is sent: the version stays.
        path = temp_file(package(b"\x01\x00\x00\x00" * 8, lark=False))
        try:
            r = tool("-y", "upgrade", path, check=False)
        finally:
            os.unlink(path)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(tool_json("info")[0]["firmwareVersion"], "1.2.3")


if __name__ == "__main__":
    usb_env.main()
