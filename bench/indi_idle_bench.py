#!/usr/bin/env python3
"""What indi_nbfocuser costs with a connected focuser and nothing to do:
indiserver and the driver in simulation for a while, the driver's CPU time
from /proc/<pid>/task/*/schedstat and its status exchanges from the simulated
focuser's request count (NBF_SIM_TRAFFIC). A benchmark, not a test.

    indi_idle_bench.py DRIVER [SECONDS] [PERIOD_MS...]   (defaults: 10 s; 500 and 100 ms)
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

DEVICE = "NimboFocuser"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def setprop(port, *assignments):
    subprocess.run(["indi_setprop", "-p", str(port)] + ["%s.%s" % (DEVICE, a) for a in assignments],
                   check=True, timeout=20, capture_output=True)


def getprop(port, name):
    run = subprocess.run(["indi_getprop", "-p", str(port), "%s.%s" % (DEVICE, name)],
                         timeout=20, capture_output=True, text=True)
    return run.stdout.strip().partition("=")[2]


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond (schedstat's
    first field), where /proc/<pid>/stat counts whole clock ticks."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def driver_pid(server_pid):
    with open("/proc/%d/task/%d/children" % (server_pid, server_pid)) as f:
        return int(f.read().split()[0])


def measure(driver, seconds, period_ms):
    home = tempfile.mkdtemp(prefix="nbf-indi-bench-")
    port = free_port()
    env = dict(os.environ, HOME=home, NBFOCUSER_INDI_SIMULATE="lark")
    server = subprocess.Popen(["indiserver", "-r", "0", "-p", str(port), "-u", os.path.join(home, "socket"), driver],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 15
        while getprop(port, "CONNECTION.CONNECT") == "" and time.monotonic() < deadline:
            time.sleep(0.1)
        setprop(port, "SIMULATION.ENABLE=On")
        setprop(port, "CONNECTION.CONNECT=On")
        setprop(port, "POLLING_PERIOD.PERIOD_MS=%d" % period_ms)
        while getprop(port, "NBF_IDENTITY.SERIAL") == "" and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(1)  # past the connect
        pid = driver_pid(server.pid)
        exchanges0 = float(getprop(port, "NBF_SIM_TRAFFIC.STATUS"))
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        exchanges1 = float(getprop(port, "NBF_SIM_TRAFFIC.STATUS"))
    finally:
        os.killpg(server.pid, signal.SIGTERM)
        server.wait()
        shutil.rmtree(home, ignore_errors=True)
    elapsed = t1 - t0
    periods = elapsed * 1000 / period_ms
    return {
        "period_ms": period_ms,
        "seconds": elapsed,
        "cpu_percent": 100 * (cpu1 - cpu0) / elapsed,
        "cpu_ms_per_period": 1000 * (cpu1 - cpu0) / periods,
        "exchanges_per_period": (exchanges1 - exchanges0) / periods,
    }


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    driver = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    periods = [int(p) for p in sys.argv[3:]] or [500, 100]
    print("| Polling period | Measured for | Driver CPU, one core | CPU time per period | Status exchanges per period |")
    print("|---:|---:|---:|---:|---:|")
    for period in periods:
        r = measure(driver, seconds, period)
        print("| %d ms | %.1f s | %.3f %% | %.3f ms | %.2f |" % (
            r["period_ms"], r["seconds"], r["cpu_percent"], r["cpu_ms_per_period"], r["exchanges_per_period"]))


if __name__ == "__main__":
    main()
