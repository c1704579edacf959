#!/usr/bin/env python3
"""The Alpaca server's HTTP layer beside Debian's nginx serving an answer of
the same size, on the same CPUs, in one run; every figure with its ratio.

  http_vs_nginx.py SERVER [--quick] [--markdown FILE] [--server-cpus LIST] [--load-cpus LIST]

SERVER is the nbfocuser-alpaca binary. Both servers run pinned (taskset) to
the same CPUs, wrk and this script's own clients to others. nginx runs with
a configuration and prefix of its own in a temporary directory, on a free
port of 127.0.0.1; both are stopped by their process ids. --quick runs every
measurement briefly (CI: they must keep running; the figures are not judged).
"""
import argparse
import os
import re
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

MEMBERS = ["position", "ismoving", "temperature", "connected"]
CLIENT_ID = "?ClientTransactionID=1"
GUARD_S = 30  # hang guard of every wait


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pids):
    """The time on a CPU of every thread of the processes, in nanoseconds from
    the scheduler: the clock ticks of /proc/PID/stat are too coarse for a
    server that is idle nearly all the time."""
    total = 0
    for pid in pids:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
    return total / 1e9


class Server:
    """A server process and how to reach it: pids to measure, a URL per member."""

    def __init__(self, name, args, cpus, wait_line=None):
        self.name = name
        self.process = subprocess.Popen(["taskset", "-c", cpus] + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.port = None
        if wait_line:
            line = self.process.stdout.readline()
            if not line.startswith("listening on "):
                raise RuntimeError("%s did not start: %r" % (name, line))
            self.port = int(line.rsplit(":", 1)[1].strip().rstrip("/"))

    def pids(self):
        pids = [self.process.pid]
        for task in os.listdir("/proc/%d/task" % self.process.pid):
            with open("/proc/%d/task/%s/children" % (self.process.pid, task)) as f:
                pids += [int(p) for p in f.read().split()]
        return pids

    def url(self, member="position"):
        return "http://127.0.0.1:%d/api/v1/focuser/0/%s%s" % (self.port, member, CLIENT_ID)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_alpaca(binary, work, cpus):
    server = Server("nbfocuser-alpaca",
                    [binary, "--simulate=lark", "--port", "0", "--no-discovery", "--config",
                     os.path.join(work, "alpaca.json"), "--max-connections", "1100",
                     "--max-connections-per-address", "1100"], cpus, wait_line=True)
    # Connected, so that the members answer; and the answer nginx will copy.
    with socket.create_connection(("127.0.0.1", server.port)) as s:
        s.sendall(b"PUT /api/v1/focuser/0/connected HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                  b"application/x-www-form-urlencoded\r\nContent-Length: 14\r\nConnection: close\r\n\r\n"
                  b"Connected=true")
        while s.recv(4096):
            pass
    return server


def alpaca_answer(server):
    with socket.create_connection(("127.0.0.1", server.port)) as s:
        s.sendall(("GET /api/v1/focuser/0/position%s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                   % CLIENT_ID).encode())
        answer = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            answer += chunk
    return answer.split(b"\r\n\r\n", 1)[1].decode()


def start_nginx(work, cpus, body, workers):
    port = free_port()
    for d in ("logs", "tmp"):
        os.makedirs(os.path.join(work, d), exist_ok=True)
    conf = os.path.join(work, "nginx.conf")
    quoted = body.replace("\\", "\\\\").replace("'", "\\'")
    with open(conf, "w") as f:
        f.write("""daemon off;
master_process on;
worker_processes %d;
pid %s/nginx.pid;
error_log %s/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path %s/tmp; proxy_temp_path %s/tmp; fastcgi_temp_path %s/tmp;
  uwsgi_temp_path %s/tmp; scgi_temp_path %s/tmp;
  keepalive_requests 1000000;
  keepalive_timeout 15s;
  tcp_nodelay on;
  server {
    listen 127.0.0.1:%d;
    location /api/v1/focuser/0/ {
      default_type "application/json; charset=utf-8";
      return 200 '%s';
    }
  }
}
""" % (workers, work, work, work, work, work, work, work, port, quoted))
    server = Server("nginx", ["nginx", "-p", work, "-c", conf, "-e", os.path.join(work, "logs/error.log")], cpus)
    server.port = port
    deadline = time.time() + GUARD_S
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return server
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nginx did not start")


def wrk(cpus, url, connections, seconds, close=False):
    args = ["taskset", "-c", cpus, "wrk", "-t", str(min(2, connections)), "-c", str(connections), "-d",
            "%ds" % seconds, "--latency", url]
    if close:
        args[4:4] = ["-H", "Connection: close"]
    out = subprocess.run(args, capture_output=True, text=True, timeout=seconds + GUARD_S).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    requests = int(re.search(r"(\d+) requests in", out).group(1))

    def percentile(p):
        m = re.search(r"^\s+%d%%\s+([\d.]+)(us|ms|s)\s*$" % p, out, re.M)
        return float(m.group(1)) * {"us": 1, "ms": 1e3, "s": 1e6}[m.group(2)] if m else float("nan")

    errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)", out)
    return {"rps": rps, "p50": percentile(50), "p99": percentile(99), "requests": requests,
            "errors": errors.group(0) if errors else ""}


def median_wrk(cpus, pair, connections, seconds, rounds, close=False):
    """wrk on each server in turn, rounds times: the median of each figure,
    so that a burst of other work on the machine does not decide a ratio."""
    runs = [[], []]
    for _ in range(rounds):
        for i, s in enumerate(pair):
            runs[i].append(wrk(cpus, s.url(), connections, seconds, close))
    result = []
    for mine in runs:
        middle = {}
        for key in ("rps", "p50", "p99"):
            values = sorted(r[key] for r in mine)
            middle[key] = values[len(values) // 2]
        middle["errors"] = "; ".join(r["errors"] for r in mine if r["errors"])
        result.append(middle)
    return result


def first_answers(port, count):
    """count keep-alive connections at once, one request on each: the time
    from sending it to its first answer byte, and how many were answered."""
    request = b"GET /api/v1/focuser/0/position" + CLIENT_ID.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    selector = selectors.DefaultSelector()
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        sockets.append(s)
        selector.register(s, selectors.EVENT_WRITE)
    sent, waits = {}, []
    deadline = time.time() + 6
    while len(waits) < count and time.time() < deadline:
        for key, events in selector.select(timeout=0.1):
            s = key.fileobj
            if events & selectors.EVENT_WRITE and s not in sent:
                try:
                    s.send(request)
                except OSError:
                    selector.unregister(s)
                    continue
                sent[s] = time.monotonic()
                selector.modify(s, selectors.EVENT_READ)
            elif events & selectors.EVENT_READ:
                try:
                    got = s.recv(4096)
                except OSError:
                    got = b""
                if got.startswith(b"HTTP/1.1 200"):
                    waits.append(time.monotonic() - sent[s])
                selector.unregister(s)
    for s in sockets:
        s.close()
    waits.sort()
    return {"answered": len(waits), "p50_ms": waits[len(waits) // 2] * 1e3 if waits else float("nan"),
            "max_ms": waits[-1] * 1e3 if waits else float("nan")}


def polling_cpu(server, clients, hz, seconds):
    """clients keep-alive connections, each asking the four members hz times a
    second: the server's CPU share of one core over the run."""
    paths = [("GET /api/v1/focuser/0/%s%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % (m, CLIENT_ID)).encode()
             for m in MEMBERS]
    conns = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(clients)]
    for c in conns:
        c.settimeout(5)
    pids = server.pids()
    before = cpu_seconds(pids)
    start = time.monotonic()
    tick = 0
    while time.monotonic() - start < seconds:
        for c in conns:
            for request in paths:
                c.sendall(request)
                c.recv(4096)  # each answer fits one read on loopback
        tick += 1
        pause = start + tick / hz - time.monotonic()
        if pause > 0:
            time.sleep(pause)
    elapsed = time.monotonic() - start
    used = cpu_seconds(pids) - before
    for c in conns:
        c.close()
    return {"cpu_percent": 100 * used / elapsed, "requests": tick * clients * len(paths)}


def syscalls_per_request(server, cpus, seconds):
    """strace -c on every process and thread of the server during one wrk run
    at 8 connections: system calls over the requests wrk counted."""
    summary = tempfile.NamedTemporaryFile(prefix="strace-", suffix=".txt", delete=False).name
    args = ["strace", "-f", "-c", "-o", summary]
    for pid in server.pids():
        args += ["-p", str(pid)]
    tracer = subprocess.Popen(args, stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached
    result = wrk(cpus, server.url(), 8, seconds)
    tracer.send_signal(signal.SIGINT)
    tracer.wait(timeout=GUARD_S)
    with open(summary) as f:
        text = f.read()
    os.unlink(summary)
    total = re.search(r"^-+.*\n\s*[\d.]+\s+[\d.]+\s+\d*\s+(\d+)\s+\d*\s*total", text, re.M)
    calls = int(total.group(1)) if total else 0
    top = re.findall(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", text, re.M)
    return {"per_request": calls / max(1, result["requests"]),
            "top": ", ".join("%s %.1f" % (name, int(n) / max(1, result["requests"])) for n, name in top[:4])}


def trickling(server, clients, interval, seconds):
    """clients that send a header byte every interval seconds, and fresh
    connections meanwhile each asking once: the slowest fresh answer, and
    how many trickling connections the server closed within the run."""
    header = ("GET /api/v1/focuser/0/position HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + "s" * 200).encode()
    slow = []
    for _ in range(clients):
        s = socket.create_connection(("127.0.0.1", server.port))
        s.setblocking(False)
        slow.append(s)
    closed = set()
    fresh = []
    start = time.monotonic()
    sent = 0
    while time.monotonic() - start < seconds:
        for i, s in enumerate(slow):
            if i in closed:
                continue
            try:
                if s.recv(4096) == b"":
                    closed.add(i)
                    continue
            except BlockingIOError:
                pass
            except OSError:
                closed.add(i)
                continue
            try:
                s.send(header[sent:sent + 1])
            except OSError:
                closed.add(i)
        sent += 1
        step_end = time.monotonic() + interval
        while time.monotonic() < step_end:
            t0 = time.monotonic()
            with socket.create_connection(("127.0.0.1", server.port), timeout=5) as c:
                c.sendall(b"GET /api/v1/focuser/0/position HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                c.recv(4096)
            fresh.append(time.monotonic() - t0)
            time.sleep(0.1)
    for s in slow:
        s.close()
    return {"closed": len(closed), "fresh_max_ms": max(fresh) * 1e3, "fresh": len(fresh)}


def wrk_version():
    done = subprocess.run(["wrk", "-v"], capture_output=True, text=True)
    words = (done.stdout + done.stderr).split()
    return words[1] if len(words) > 1 else "?"


def ratio(a, b):
    return a / b if b else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--markdown")
    cpus = sorted(os.sched_getaffinity(0))
    server_cpus = cpus[-4:-2] if len(cpus) >= 4 else cpus[:1]
    load_cpus = cpus[-2:] if len(cpus) >= 4 else cpus[-1:]
    parser.add_argument("--server-cpus", default=",".join(map(str, server_cpus)))
    parser.add_argument("--load-cpus", default=",".join(map(str, load_cpus)))
    options = parser.parse_args()
    seconds = 1 if options.quick else 3  # wrk takes whole seconds
    rounds = 1 if options.quick else 3
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    workers = len(options.server_cpus.split(","))

    work = tempfile.mkdtemp(prefix="nbfocuser-http-bench-")
    servers = []
    rows = []
    try:
        alpaca = start_alpaca(options.server, work, options.server_cpus)
        servers.append(alpaca)
        body = alpaca_answer(alpaca)
        nginx = start_nginx(work, options.server_cpus, body, workers)
        servers.append(nginx)
        pair = [alpaca, nginx]

        for connections in (1, 8, 64):
            a, n = median_wrk(options.load_cpus, pair, connections, seconds, rounds)
            rows.append(("requests/s, %d keep-alive connection%s" % (connections, "s" * (connections > 1)),
                         a["rps"], n["rps"], "%.0f"))
            rows.append(("  p50 latency, µs", a["p50"], n["p50"], "%.0f"))
            rows.append(("  p99 latency, µs", a["p99"], n["p99"], "%.0f"))
            for r, s in ((a, alpaca), (n, nginx)):
                if r["errors"]:
                    print("%s at %d connections: %s" % (s.name, connections, r["errors"]), file=sys.stderr)
        a, n = median_wrk(options.load_cpus, pair, 8, seconds, rounds, close=True)
        rows.append(("requests/s, 8 connections without keep-alive", a["rps"], n["rps"], "%.0f"))
        rows.append(("  p99 latency, µs", a["p99"], n["p99"], "%.0f"))
        count = 200 if options.quick else 1000
        a, n = (first_answers(s.port, count) for s in pair)
        rows.append(("%d keep-alive connections at once: answered" % count, a["answered"], n["answered"], "%d"))
        rows.append(("  first answer, median, ms", a["p50_ms"], n["p50_ms"], "%.1f"))
        rows.append(("  first answer, slowest, ms", a["max_ms"], n["max_ms"], "%.1f"))
        poll_s = 2 if options.quick else 20
        a, n = (polling_cpu(s, 20, 2, poll_s) for s in pair)
        rows.append(("CPU of one core, 20 clients polling 4 members at 2 Hz, %", a["cpu_percent"],
                     n["cpu_percent"], "%.2f"))
        if shutil.which("strace"):
            a, n = (syscalls_per_request(s, options.load_cpus, seconds) for s in pair)
            rows.append(("system calls per request (8 connections)", a["per_request"], n["per_request"], "%.2f"))
            print("system calls per request: nbfocuser-alpaca %s; nginx %s" % (a["top"], n["top"]))
        t = trickling(alpaca, 50 if options.quick else 300, 0.5 if options.quick else 2, 3 if options.quick else 13)
        trickle = ("%d clients sending a header byte every %s s (request deadline 10 s): closed within %d s: %d; "
                   "slowest of %d fresh GETs meanwhile %.1f ms" % (50 if options.quick else 300,
                                                                   0.5 if options.quick else 2,
                                                                   3 if options.quick else 13, t["closed"],
                                                                   t["fresh"], t["fresh_max_ms"]))
    finally:
        for s in servers:
            s.stop()
        shutil.rmtree(work, ignore_errors=True)

    nginx_version = subprocess.run(["nginx", "-v"], capture_output=True, text=True).stderr.strip().split("/")[-1]
    lines = ["nginx %s with %d workers and nbfocuser-alpaca with %d HTTP threads, both pinned to CPUs %s; wrk %s "
             "and this script's clients pinned to CPUs %s; %s, %s." % (
                 nginx_version, workers, max(2, min(8, workers)), options.server_cpus,
                 wrk_version(),
                 options.load_cpus, time.strftime("%Y-%m-%d", time.gmtime()),
                 "quick run" if options.quick else
                 "wrk figures the median of %d rounds of %d s, the servers in turn" % (rounds, seconds)), "",
             "| measured | nbfocuser-alpaca | nginx | ratio |", "|---|---:|---:|---:|"]
    for name, a, n, form in rows:
        lines.append("| %s | %s | %s | %.2f |" % (name, form % a, form % n, ratio(a, n)))
    lines.append("")
    lines.append(trickle + ".")
    text = "\n".join(lines) + "\n"
    print(text)
    if options.markdown:
        with open(options.markdown, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
