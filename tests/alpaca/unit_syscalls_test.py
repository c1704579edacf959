"""The server's system calls against the unit's SystemCallFilter lines.

A call the filter leaves out kills the service with SIGSYS, and only at the
moment it is made. So the server runs under strace, once as the unit starts
it (a scan of the real USB bus, the HTTP and discovery sockets) and once
with simulated focusers that are connected, moved, renamed (the settings
file written) and asked for over discovery; every call it made must be one
the unit's filter allows, as systemd-analyze expands its sets (opening a
focuser's hidraw node is openat and ioctl, which the USB scan makes too).
ProcSubset=pid leaves only the processes in /proc: nothing else there may
be opened.

Arguments: the server, the unit template.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request


def expand(names, seen=None):
    """The system calls of the sets and calls in names, as systemd has them."""
    seen = set() if seen is None else seen
    calls = set()
    for name in names:
        if not name.startswith("@"):
            calls.add(name)
            continue
        if name in seen:
            continue
        seen.add(name)
        listing = subprocess.run(["systemd-analyze", "syscall-filter", name],
                                 capture_output=True, text=True, check=True).stdout
        members = [line.strip() for line in listing.splitlines()[1:]
                   if line.strip() and not line.strip().startswith("#")]
        calls |= expand(members, seen)
    return calls


def allowed_calls(unit):
    allowed = set()
    with open(unit) as f:
        lines = f.readlines()
    for line in lines:
        if not line.startswith("SystemCallFilter="):
            continue
        value = line.split("=", 1)[1].split()
        if value[0].startswith("~"):
            allowed -= expand([value[0][1:]] + value[1:])
        else:
            allowed |= expand(value)
    return allowed


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, method, path, body=None, headers=None):
    data = body.encode() if body is not None else None
    r = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                               headers=headers or {})
    with urllib.request.urlopen(r, timeout=10) as answer:
        return json.loads(answer.read() or b"null")


def form(port, path, text):
    return request(port, "PUT", path, text, {"Content-Type": "application/x-www-form-urlencoded"})


def traced_calls(server, directory, extra, exercise):
    """The calls the server made, from start to SIGTERM, with exercise(port, discovery) between."""
    trace = os.path.join(directory, "trace")
    discovery = free_udp_port()
    strace = subprocess.Popen(
        ["strace", "-f", "-qq", "-o", trace, server, "--port", "0", "--discovery-port", str(discovery),
         "--config", os.path.join(directory, "alpaca.json")] + extra,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        line = strace.stdout.readline()
        match = re.match(r"listening on http://127\.0\.0\.1:(\d+)", line)
        if not match:
            raise AssertionError(f"the server did not start: {line!r} {strace.stderr.read()}")
        exercise(int(match.group(1)), discovery)
        # The server is strace's child; SIGTERM goes to it, as systemd sends it.
        with open(f"/proc/{strace.pid}/task/{strace.pid}/children") as f:
            children = f.read().split()
        os.kill(int(children[0]), signal.SIGTERM)
        strace.wait(timeout=20)
    finally:
        if strace.poll() is None:
            strace.kill()
            strace.wait()
        strace.stdout.close()
        strace.stderr.close()
    calls = set()
    hidden = set()
    with open(trace) as f:
        entries = f.readlines()
    for entry in entries:
        match = re.match(r"\d+\s+(?:<\.\.\. )?([a-z_0-9]+)[( ]", entry)
        if match and match.group(1) not in ("exit", "resumed"):
            calls.add(match.group(1))
        hidden |= {path for path in re.findall(r'"(/proc/[^"]*)"', entry)
                   if not re.match(r"/proc/(self|thread-self|\d+)(/|$)", path)}
    # What strace's own exec of the server shows before the server runs.
    calls.discard("execve")
    return calls, hidden


def as_the_unit_runs_it(port, discovery):
    request(port, "GET", "/management/v1/configureddevices")
    request(port, "GET", "/setup/v1/focusers")


def with_focusers(port, discovery):
    form(port, "/api/v1/focuser/0/connected", "Connected=true&ClientID=1&ClientTransactionID=1")
    form(port, "/api/v1/focuser/0/move", "Position=300&ClientID=1&ClientTransactionID=2")
    request(port, "PUT", "/setup/v1/focuser/0/settings", json.dumps({"name": "Traced"}),
            {"Content-Type": "application/json", "X-Requested-With": "nbfocuser-setup"})
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(b"alpacadiscovery1", ("127.0.0.1", discovery))
        s.recvfrom(512)
    time.sleep(0.5)  # the move's polling


def main():
    server, unit = sys.argv[1:3]
    for tool in ("strace", "systemd-analyze"):
        if shutil.which(tool) is None:
            print(f"skipped: no {tool}")
            return 77
    allowed = allowed_calls(unit)
    if "read" not in allowed or "setuid" in allowed or "setrlimit" in allowed:
        print(f"FAIL: the unit's filter reads wrong: {sorted(allowed)[:20]}...")
        return 1
    status = 0
    for what, extra, exercise in (("as the unit runs it", [], as_the_unit_runs_it),
                                  ("with simulated focusers", ["--simulate=lark"], with_focusers)):
        with tempfile.TemporaryDirectory() as directory:
            calls, hidden = traced_calls(server, directory, extra, exercise)
        if calls - allowed:
            print(f"FAIL: {what}, the server makes calls the unit's filter kills it for: {sorted(calls - allowed)}")
            status = 1
        if hidden:
            print(f"FAIL: {what}, the server opens what ProcSubset=pid hides: {sorted(hidden)}")
            status = 1
    if status == 0:
        print("every system call the server made is one the unit allows")
    return status


if __name__ == "__main__":
    sys.exit(main())
