"""Unplugs and replugs as the kernel makes them: the gadget's controller
unbound during a move and during a firmware upload, and bound again. The
library's errors, the scan without the focuser, and each front end back by
itself with a fresh position."""

import json
import os
import subprocess
import time

import usb_env
from usb_env import PROBE, TOOL, GadgetTest, LineReader, package, temp_file, tool_json

UPLOAD_IMAGE = bytes([0x05, 0x06, 0x07, 0x00]) + bytes(57340)


class Shell:
    """One nbfocuser shell session: the library's state lasts across
    commands, and its log lines come on standard error."""

    def __init__(self):
        self.p = subprocess.Popen([TOOL, "--json", "--verbose", "shell"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.log = LineReader(self.p.stderr)

    def wait_log(self, text):
        deadline = time.monotonic() + usb_env.WAIT
        while text not in self.log.readline(deadline - time.monotonic()):
            pass

    def run(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return json.loads(self.p.stdout.readline())

    def close(self):
        self.p.stdin.close()
        self.p.wait(20)
        self.p.stdout.close()
        self.log.close()


class Unplug(GadgetTest):
    def test_during_a_move(self):
        g = self.gadget("NBF-USB-0501")
        shell = Shell()
        try:
            self.assertEqual(len(shell.run("scan")["focusers"]), 1)
            # The shared library's move, followed until it stands.
            p = subprocess.Popen([PROBE, g.serial, "moveto", "3000"], stdout=subprocess.PIPE, text=True)
            # Unplugged once the move is under way, however slow the guest.
            self.assertEqual(p.stdout.readline(), "result=0\n")
            g.unplug()
            out, _ = p.communicate(timeout=60)
            self.assertEqual(out, "status_result=5\n")  # NB_ERROR_COMMUNICATION
            scan = shell.run("scan")
            self.assertEqual((scan["result"], scan["focusers"]), ("failure", []), scan)
            self.assertIn("no focuser found", shell.run("status")["error"]["message"])
            # The firmware runs on while unplugged, as a powered focuser would.
            time.sleep(0.5)
            g.replug()
            scan = shell.run("scan")
            self.assertEqual([f["serialNumber"] for f in scan["focusers"]], [g.serial], scan)
            status = shell.run("status")
            self.assertEqual(status["result"], "success", status)
            self.assertGreater(status["positionSteps"], 800, "the position is not fresh: %s" % status)
        finally:
            shell.close()

    def test_during_an_upload(self):
        g = self.gadget("NBF-USB-0502")
        path = temp_file(package(UPLOAD_IMAGE))
        try:
            # The shared library's call, then the tool's command, each
            # unplugged once it has found the focuser and begun.
            p = subprocess.Popen([PROBE, g.serial, "wait-upload", path], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
            self.assertEqual(p.stdout.readline(), "ready\n")
            p.stdin.write("go\n")
            p.stdin.flush()
            time.sleep(0.3)
            g.unplug()
            out, _ = p.communicate(timeout=60)
            self.assertIn("result=5\n", out)  # NB_ERROR_COMMUNICATION
            self.assertEqual(p.returncode, 1)
            g.replug()
            self.assertEqual(tool_json("info")[0]["firmwareVersion"], "1.2.3")

            shell = Shell()
            try:
                self.assertEqual(len(shell.run("scan")["focusers"]), 1)
                shell.p.stdin.write("-y upgrade %s\n" % path)
                shell.p.stdin.flush()
                # The library has read the package and goes on to the blocks.
                shell.wait_log("CNBFocuser::FirmwareUpgrade() version = ")
                g.unplug()
                doc = json.loads(shell.p.stdout.readline())
            finally:
                shell.close()
            self.assertEqual((doc["result"], doc["error"]["name"]), ("device", "NB_ERROR_COMMUNICATION"), doc)
            g.replug()
            # A new upload starts again from the first block.
            self.assertEqual(tool_json("-y", "upgrade", path, timeout=60)[0]["result"], "success")
            self.assertEqual(tool_json("info")[0]["firmwareVersion"], "5.6.7")
        finally:
            os.unlink(path)


class Replug(GadgetTest):
    def test_status_watch_follows_it_back(self):
        g = self.gadget("NBF-USB-0511")
        watch = subprocess.Popen([TOOL, "--json", "status", "--watch", "--interval", "200"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = LineReader(watch.stdout)
        try:
            self.assertEqual(json.loads(lines.readline())["result"], "success")
            tool_json("moveto", "2500")
            g.unplug()
            time.sleep(1.0)
            g.replug()
            deadline = time.monotonic() + usb_env.WAIT
            while True:
                line = lines.readline(deadline - time.monotonic())
                if not line:
                    self.fail("status --watch ended at the unplug: " + watch.stderr.read())
                doc = json.loads(line)
                if doc.get("result") == "success" and doc.get("positionSteps") == 2500:
                    break
            self.assertIsNone(watch.poll(), "status --watch ended at the unplug")
        finally:
            watch.terminate()
            watch.wait(20)
            lines.close()
            watch.stderr.close()


if __name__ == "__main__":
    usb_env.main()
