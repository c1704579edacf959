#!/usr/bin/env python3
"""Ctrl-C typed into a console ends nbfocuser.exe's status --watch.

The tool runs under Wine on a pseudo-terminal, so that Wine gives it a
console and turns the typed Ctrl-C into the console's CTRL_C_EVENT, as a
Windows console does; a test program under Wine has no console to send
one through. Usage: console_interrupt_test.py WINE NBFOCUSER_EXE
"""
import os
import pty
import re
import select
import signal
import sys
import time

CSI = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z])")


def screen_text(raw):
    """The text the console shows, its cursor moves dropped (a move to the
    right stands for the blanks it skips)."""
    def replace(match):
        if match.group(2) == b"C":
            return b" " * int(match.group(1) or b"1")
        return b""
    return CSI.sub(replace, raw).replace(b"\r", b"").decode("utf-8", "replace")


def read_until(fd, pid, want, deadline):
    raw = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal closed: the program ended
                return raw, True
            if not chunk:
                return raw, True
            raw += chunk
            if want is not None and want(screen_text(raw)):
                return raw, False
    return raw, False


def main():
    wine, tool = sys.argv[1], sys.argv[2]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(wine, [wine, tool, "--simulate=lark", "status", "--watch", "--interval", "20"])
    status = None
    try:
        # Three redraws, so that the watch is well under way.
        raw, ended = read_until(fd, pid, lambda text: text.count("second thermistor temperature") >= 3,
                                time.monotonic() + 60)
        shown = screen_text(raw)
        if ended or shown.count("second thermistor temperature") < 3:
            print("the watch did not start:\n" + shown)
            return 1
        os.write(fd, b"\x03")
        after = b""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            after += read_until(fd, pid, None, time.monotonic() + 0.1)[0]  # keeps the terminal drained
            done, wait_status = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(wait_status)
                break
        if status is None:
            print("still watching 10 s after Ctrl-C")
            return 1
        if status != 0:
            print("ended with status %d after Ctrl-C, not 0" % status)
            return 1
        # Ended by the watch, not by the console's default handler: the
        # tool's last output is its sequence that shows the cursor again
        # (which Wine's console draws as characters).
        after += read_until(fd, pid, None, time.monotonic() + 1)[0]
        if not screen_text(after).endswith("\x1b[?25h"):
            print("the watch did not end itself (cursor not shown again) after Ctrl-C:\n" + repr(after[-300:]))
            return 1
        return 0
    finally:
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)


if __name__ == "__main__":
    sys.exit(main())
