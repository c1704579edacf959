"""The shipped shared library's C functions on a gadget focuser (usb_probe):
identity and status, the round trip beside a bare hidraw exchange of the
same report, and a firmware upload timed against the USB full-speed bound."""

import os
import select
import time

import usb_env
from usb_env import PROBE, GadgetTest, package, temp_file
import subprocess

STATUS_V2 = bytes([0x00, 0x3C, 0x00]) + bytes(62)  # report id 0, code, length 0


def probe(serial, *args, timeout=120):
    r = subprocess.run([PROBE, serial] + [str(a) for a in args], capture_output=True, text=True, timeout=timeout)
    values = dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line)
    return r.returncode, values, r.stdout + r.stderr


def raw_round_trip(node, n):
    """Median of n bare status exchanges on the node, no library."""
    fd = os.open(node, os.O_RDWR)
    times = []
    try:
        for _ in range(n):
            start = time.perf_counter()
            os.write(fd, STATUS_V2)
            select.select([fd], [], [], 1.0)
            reply = os.read(fd, 64)
            times.append(time.perf_counter() - start)
            assert reply[0] == 0x3C, reply[:4]
    finally:
        os.close(fd)
    times.sort()
    return times[n // 2] * 1e6


class SharedLibrary(GadgetTest):
    def test_round_trip(self):
        g = self.gadget("NBF-USB-0201")
        code, values, out = probe(g.serial, "roundtrip", 500)
        self.assertEqual(code, 0, out)
        raw = raw_round_trip(g.node, 500)
        library = float(values["median_us"])
        print("status round trip, median of 500: library %.0f us, bare hidraw %.0f us, ratio %.2f"
              % (library, raw, library / raw))

    def test_checked_exchanges(self):
        g = self.gadget("NBF-USB-0202", model="main")
        code, values, out = probe(g.serial, "hammer", 200)
        self.assertEqual(code, 0, out)
        code, values, out = probe(g.serial, "moveto", 300)
        self.assertEqual((code, values.get("position")), (0, "300"), out)

    def test_upload(self):
        g = self.gadget("NBF-USB-0203")
        image = bytes([0x07, 0x00, 0x01, 0x00]) + bytes(range(256)) * 223 + bytes(252)
        path = temp_file(package(image))
        try:
            code, values, out = probe(g.serial, "upload", path)
        finally:
            os.unlink(path)
        self.assertEqual(code, 0, out)
        blocks = (len(image) + 31) // 32
        seconds = float(values["seconds"])
        print("upload of %d bytes through the shared library: %.3f s; USB full-speed bound %.3f s"
              % (len(image), seconds, blocks * 0.002))


if __name__ == "__main__":
    usb_env.main()
