"""indiserver with indi_nbfocuser for a test: a free TCP port, a socket path
and a HOME of its own, stopped by its process id (its process group, so the
driver goes with it) whatever happens. Properties are set and read with
INDI's own command-line clients."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

DRIVER = os.environ.get("NBF_INDI_DRIVER", "indi_nbfocuser")
PROBE = os.environ.get("NBF_INDI_PROBE", "indi_probe")
INDISERVER = os.environ.get("NBF_INDISERVER", "indiserver")
DEVICE = "NimboFocuser"
# Hang guards only; everything normally takes a fraction of these.
TOOL_TIMEOUT = 20
WAIT_TIMEOUT = 15


SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan_indi.supp")


def sanitizer_env(env, home):
    """Under the sanitizers (scripts/sanitize), the driver's reports go to
    files in home, where check_sanitizer_reports finds them whichever
    process carried its standard error; INDI's own leaks are suppressed."""
    env = dict(env)
    env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), "suppressions=" + SUPPRESSIONS,
                                                      "print_suppressions=0"]))
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in env:
            env[name] += ":log_path=" + os.path.join(home, "sanitizer")
    return env


def check_sanitizer_reports(home):
    reports = [f for f in os.listdir(home) if f.startswith("sanitizer")]
    text = ""
    for name in reports:
        with open(os.path.join(home, name)) as f:
            text += f.read()
        os.unlink(os.path.join(home, name))
    if "ERROR:" in text or "runtime error" in text:
        raise AssertionError("sanitizer report from the driver:\n" + text[-6000:])


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, simulate="lark", home=None, env=None, device=DEVICE):
        self.simulate = simulate
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="nbf-indi-home-")
        self.extra_env = env or {}
        self.device = device
        self.proc = None
        self.port = None
        self.log = None

    def start(self):
        self.port = free_port()
        self.socket_path = os.path.join(self.home, "indiserver-%d" % self.port)
        env = sanitizer_env(dict(os.environ, HOME=self.home, **self.extra_env), self.home)
        if self.simulate is not None:
            env["NBFOCUSER_INDI_SIMULATE"] = self.simulate
        self.log = open(os.path.join(self.home, "indiserver-%d.log" % self.port), "w+")
        self.proc = subprocess.Popen(
            [INDISERVER, "-r", "0", "-p", str(self.port), "-u", self.socket_path, DRIVER],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + WAIT_TIMEOUT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("indiserver ended: " + self.log_text())
            if "CONNECTION.CONNECT" in self.getprop("CONNECTION.CONNECT", check=False):
                return self
            time.sleep(0.1)
        raise RuntimeError("the driver did not come up: " + self.log_text())

    def stop(self):
        """indiserver first, so that the driver sees the end of its input and
        exits as it would (its exit-time leak check included), then anything
        left in the process group."""
        if self.proc and self.proc.poll() is None:
            try:
                with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                    drivers = [int(p) for p in f.read().split()]
            except OSError:
                drivers = []
            self.proc.terminate()
            self.proc.wait(timeout=10)
            deadline = time.monotonic() + 10
            while any(os.path.exists("/proc/%d/stat" % p) and not _zombie(p) for p in drivers) and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
        if self.proc:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.log:
            self.log.close()
            self.log = None

    def cleanup(self):
        self.stop()
        try:
            check_sanitizer_reports(self.home)
        finally:
            if self.own_home:
                shutil.rmtree(self.home, ignore_errors=True)

    def log_text(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()[-4000:]

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()

    # INDI's command-line clients.

    def setprop(self, *assignments):
        args = ["indi_setprop", "-p", str(self.port)]
        args += ["%s.%s" % (self.device, a) for a in assignments]
        subprocess.run(args, check=True, timeout=TOOL_TIMEOUT, capture_output=True)

    def getprop(self, *names, check=True):
        """{'PROPERTY.ELEMENT': 'value'}; '_STATE' as an element gives the state. Exact
        names answer at once; a wildcard waits out indi_getprop's one second."""
        wildcard = any("*" in n for n in names)
        run = subprocess.run(["indi_getprop", "-t", "1" if wildcard else "3", "-p", str(self.port)] +
                             ["%s.%s" % (self.device, n) for n in names],
                             timeout=TOOL_TIMEOUT, capture_output=True, text=True)
        if check and run.returncode != 0 and not wildcard:
            raise AssertionError("indi_getprop %s: %s" % (" ".join(names), run.stderr))
        out = {}
        prefix = self.device + "."
        for row in run.stdout.splitlines():
            key, _, value = row.partition("=")
            if key.startswith(prefix):
                out[key[len(prefix):]] = value
        return out

    def get(self, name):
        return self.getprop(name)[name]

    def state(self, prop):
        return self.get(prop + "._STATE")

    def number(self, name):
        return float(self.get(name))

    def wait(self, condition, timeout=WAIT_TIMEOUT, what="condition"):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.05)

    def wait_state(self, prop, state, timeout=WAIT_TIMEOUT):
        return self.wait(lambda: self.state(prop) == state, timeout, "%s to be %s" % (prop, state))

    def move_to(self, target, probe=None, timeout=20):
        """Sets the absolute position and returns the update that ended the
        move, (time, state, values), followed on a probe from before the move
        is sent (a new one, or the given one that is READY): a client that
        connects after the setprop may be answered before indiserver has
        passed the move on, with the state from before it."""
        own = probe is None
        if own:
            probe = self.probe(timeout + 20)
            probe.wait_for(lambda text: text == "READY")
        try:
            seen = len(probe.updates("ABS_FOCUS_POSITION"))
            self.setprop("ABS_FOCUS_POSITION.FOCUS_ABSOLUTE_POSITION=%d" % target)
            return probe.wait_updates("ABS_FOCUS_POSITION", lambda updates: end_of_move(updates[seen:]),
                                      "the move to %d to end" % target, timeout)
        finally:
            if own:
                probe.stop()

    def connect(self, simulation=True):
        if simulation:
            self.setprop("SIMULATION.ENABLE=On")
        self.setprop("CONNECTION.CONNECT=On")
        self.wait(lambda: self.get("CONNECTION.CONNECT") == "On" and "NBF_IDENTITY.SERIAL" in
                  self.getprop("NBF_IDENTITY.SERIAL", check=False), what="the connection")

    def probe(self, seconds, *options):
        return Probe(self, seconds, options)


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


def end_of_move(updates):
    """The first update that is not Busy after the first Busy one."""
    busy = next((i for i, u in enumerate(updates) if u[1] == "Busy"), None)
    if busy is None:
        return None
    return next((u for u in updates[busy + 1:] if u[1] != "Busy"), None)


class Probe:
    """indi_probe in the background; its lines as (time, words) as they come."""

    def __init__(self, server, seconds, options):
        self.proc = subprocess.Popen([PROBE, str(server.port), server.device, str(seconds)] + list(options),
                                     stdout=subprocess.PIPE, text=True, start_new_session=True,
                                     env=sanitizer_env(os.environ, server.home))
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for row in self.proc.stdout:
            stamp, _, rest = row.rstrip("\n").partition(" ")
            with self.lock:
                self.lines.append((float(stamp), rest))

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, predicate, timeout=WAIT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for stamp, text in self.snapshot():
                if predicate(text):
                    return stamp, text
            time.sleep(0.02)
        raise AssertionError("the probe saw nothing of the kind: %s" % self.snapshot()[-20:])

    def updates(self, prop):
        """[(time, state, [values])] of one property."""
        out = []
        for stamp, text in self.snapshot():
            words = text.split(" ")
            if words[0] == "UPDATE" and words[1] == prop:
                out.append((stamp, words[2], [float(v) for v in words[3:]]))
        return out

    def wait_updates(self, prop, find, what, timeout=WAIT_TIMEOUT):
        """Waits until find(the updates of prop) gives something, and returns it."""
        deadline = time.monotonic() + timeout
        while True:
            found = find(self.updates(prop))
            if found:
                return found
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s: %s" % (what, self.updates(prop)))
            time.sleep(0.02)

    def messages(self):
        return [text[len("MESSAGE "):] for _, text in self.snapshot() if text.startswith("MESSAGE ")]

    def finish(self, timeout=60):
        try:
            self.proc.wait(timeout=timeout)
        finally:
            self.stop()
        return self.proc.returncode

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            self.proc.wait()
        self.reader.join(timeout=5)
        self.proc.stdout.close()
