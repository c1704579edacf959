"""nbfocuser-gadget itself: its errors, its stop, and serving on through an
unbind and rebind of its controller by someone else."""

import os
import signal
import subprocess
import time

import usb_env
from usb_env import GADGET, GadgetTest, as_user, controllers, tool_json, wait_for


def run_gadget(*args, prefix=()):
    return subprocess.run(list(prefix) + [GADGET] + list(args), capture_output=True, text=True, timeout=20)


class GadgetErrors(GadgetTest):
    def test_errors(self):
        udcs = controllers()
        self.assertEqual(len(udcs), 2, udcs)
        # name, command prefix, arguments, what the error says
        cases = [
            ("several controllers", (), [], "several USB device controllers (%s); choose one with --udc"
             % ", ".join(udcs)),
            ("unknown controller", (), ["--udc", "nope.0"], "no USB device controller 'nope.0'; there are: "),
            ("no controller", ("unshare", "-m", "sh", "-c", 'mount -t tmpfs none /sys/class/udc && exec "$0" "$@"'),
             [], "no USB device controller: /sys/class/udc is empty"),
            ("no configfs", ("unshare", "-m", "sh", "-c",
                             'umount /sys/kernel/config; mount -t tmpfs none /sys/kernel && exec "$0" "$@"'),
             ["--udc", udcs[0]], "configfs is not available: /sys/kernel/config is missing"),
            ("not root", tuple(as_user((1000, 1000, []))), ["--udc", udcs[0]], "Permission denied: run it as root"),
            ("bad serial", (), ["--serial", "a/b"], "a serial number is 1 to 32 letters"),
        ]
        for name, prefix, args, message in cases:
            with self.subTest(name):
                r = run_gadget(*args, prefix=prefix)
                self.assertIn(r.returncode, (1, 2), r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, "")
        self.assertEqual(os.listdir(usb_env.CONFIGFS), [], "a failed start left a gadget behind")

    def test_controller_in_use(self):
        udc = controllers()[0]
        self.gadget("NBF-USB-0301", udc)
        r = run_gadget("--serial", "NBF-USB-0302", "--udc", udc)
        self.assertEqual(r.returncode, 1)
        self.assertIn("the USB device controller %s serves another gadget already" % udc, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(usb_env.CONFIGFS, "nbfocuser-NBF-USB-0302")))

    def test_same_serial_twice(self):
        udcs = controllers()
        self.gadget("NBF-USB-0303", udcs[0])
        r = run_gadget("--serial", "NBF-USB-0303", "--udc", udcs[1])
        self.assertEqual(r.returncode, 1)
        self.assertIn("exists already", r.stderr)

    def test_sigint_from_a_background_job(self):
        # sh starts a background job with SIGINT ignored; the gadget's
        # handler must take it back.
        udc = controllers()[0]
        p = subprocess.Popen(["sh", "-c", '"$0" --serial NBF-USB-0304 --udc "$1" & echo $!; wait', GADGET, udc],
                             stdout=subprocess.PIPE, text=True)
        pid = int(p.stdout.readline())
        self.assertEqual(p.stdout.readline().strip(), "serving NBF-USB-0304 on " + udc)
        os.kill(pid, signal.SIGINT)
        p.wait(20)
        p.stdout.close()
        self.assertFalse(os.path.exists(os.path.join(usb_env.CONFIGFS, "nbfocuser-NBF-USB-0304")))
        # The controller is free again.
        self.gadget("NBF-USB-0305", udc)


class GadgetRebind(GadgetTest):
    def test_serves_on_after_a_rebind(self):
        g = self.gadget("NBF-USB-0311")
        tool_json("moveto", "200")
        for _ in range(3):
            g.unplug()
            time.sleep(0.3)
            g.replug()
            doc, _ = tool_json("status")
            self.assertEqual(doc["result"], "success")
        # The firmware ran on while unplugged: the move ended meanwhile.
        wait_for(lambda: tool_json("status")[0]["positionSteps"] == 200, "the position 200")
        self.assertIsNone(g.process.poll())


if __name__ == "__main__":
    usb_env.main()
