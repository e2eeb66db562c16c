#!/usr/bin/python3
"""The real logger serving its page, for the page's browser tests, benchmarks and screenshots:

    with Service(program, sim) as service:          # vorn-sim, then the program --headless in a folder of its own
        service.wait_line("the page at")            # a line of its standard error, waited for as it comes
        url = service.url                           # http://127.0.0.1:<free port>/
        service.pull_adapter(); service.return_adapter()

The program is a copy in a temporary folder, so its settings file (vornmeter.ini, CRLF lines) and its logs
(vornYYMMDD.csv) lie beside it; COM1 is the link of a vorn-sim started here. Every process started here is
ended by close() (also when the start fails), by its own id. All traffic is to 127.0.0.1.

WriteLogs() writes generated logs into a folder: shared by the tests and the benchmarks.
"""

import datetime
import math
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

HOST = "127.0.0.1"


def FreePort():
    """A TCP port on 127.0.0.1 that nothing listens on just now (the program binds it right after)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind((HOST, 0))
        return s.getsockname()[1]


def LogLine(stamp, values):
    """One measurement log line as the program writes it: "yyyy/MM/dd HH:mm:ss,v1,v2,v3,v4" and CRLF."""
    return stamp.strftime("%Y/%m/%d %H:%M:%S") + "," + ",".join(values) + "\r\n"


def GeneratedValues(stamp):
    """Four plausible temperatures for a moment: a daily and a yearly swing, each channel a little apart."""
    day = (stamp.hour * 60 + stamp.minute) / 1440.0
    year = stamp.timetuple().tm_yday / 365.0
    base = 21.0 - 2.0 * math.cos(2 * math.pi * year) - 1.0 * math.cos(2 * math.pi * day)
    return ["%.1f" % (base + 0.9 * channel + 0.4 * math.sin(stamp.toordinal() * 0.7 + channel))
            for channel in range(4)]


def WriteLogs(folder, first, last, step_minutes=60, until=None):
    """Writes a log file vornYYMMDD.csv for each day from first to last (dates, both included), a line every
    step_minutes from midnight; on a day `until` (a datetime) falls on, no line after it. Returns the number
    of files written."""
    files = 0
    day = first
    while day <= last:
        lines = []
        stamp = datetime.datetime.combine(day, datetime.time())
        while stamp.date() == day and (until is None or stamp <= until):
            lines.append(LogLine(stamp, GeneratedValues(stamp)))
            stamp += datetime.timedelta(minutes=step_minutes)
        with open(os.path.join(folder, "vorn%s.csv" % day.strftime("%y%m%d")), "w", newline="",
                  encoding="ascii") as f:
            f.write("".join(lines))
        files += 1
        day += datetime.timedelta(days=1)
    return files


def WriteLastYear(folder):
    """A whole calendar year of hourly logs, the year before today's (365 or 366 daily files): the page's year
    period is a calendar year. Returns that year's first day."""
    year = datetime.date.today().year - 1
    WriteLogs(folder, datetime.date(year, 1, 1), datetime.date(year, 12, 31), step_minutes=60)
    return datetime.date(year, 1, 1)


class _Lines:
    """The lines a process writes to one pipe, read on a thread of their own; waited for through a condition."""

    def __init__(self, pipe):
        self.lines = []
        self.ended = False
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self._thread.start()

    def _read(self, pipe):
        for raw in iter(pipe.readline, b""):
            with self._cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                self._cond.notify_all()
        with self._cond:
            self.ended = True
            self._cond.notify_all()
        pipe.close()

    def wait(self, pattern, start=0, timeout=30.0, what="a line"):
        """Index and match of the first line from index start that matches the regular expression pattern."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            index = start
            while True:
                while index < len(self.lines):
                    found = regex.search(self.lines[index])
                    if found:
                        return index, found
                    index += 1
                remaining = deadline - time.monotonic()
                if self.ended or remaining <= 0:
                    raise TimeoutError("%s matching %r did not come within %.0f s%s; it said:\n%s" % (
                        what, pattern, timeout, " (the process ended)" if self.ended else "",
                        "\n".join(self.lines[-30:])))
                self._cond.wait(remaining)

    def count(self):
        with self._cond:
            return len(self.lines)

    def join(self, timeout):
        self._thread.join(timeout)


def _End(process, timeout=10.0):
    """Ends one process started here: SIGTERM, then SIGKILL when it is still there after timeout."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Sim:
    """vorn-sim on a pseudo-terminal reachable at link; started at once, ready once it printed its terminal."""

    def __init__(self, sim_program, link, args=()):
        self.process = subprocess.Popen([sim_program, "--link", link, "--quiet", *args], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = _Lines(self.process.stdout)
        self.err = _Lines(self.process.stderr)
        try:
            self.out.wait(r"^/dev/", timeout=10, what="vorn-sim's terminal path")
        except BaseException:
            self.close()
            raise

    def close(self):
        _End(self.process)
        self.out.join(5)
        self.err.join(5)


class Service:
    """The program --headless, copied into a folder of its own, with COM1 at a vorn-sim and the page on a free
    port. logs(folder) is called with the log folder before the program starts (to write logs there)."""

    def __init__(self, program, sim_program, interval=1, sim_args=(), logs=None, folder=None, start_sim=True):
        self.program = program
        self.sim_program = sim_program
        self.sim_args = list(sim_args)
        self.sim = None
        self.process = None
        self.own_folder = folder is None
        self.folder = folder or tempfile.mkdtemp(prefix="vorn-page-")
        self.link = os.path.join(self.folder, "vorn-sim.tty")
        self.port = FreePort()
        self.url = "http://%s:%d/" % (HOST, self.port)
        try:
            shutil.copy2(program, os.path.join(self.folder, "vornmeter"))
            chart_module = os.path.join(os.path.dirname(program), "vornmeter-chart.so")
            if os.path.exists(chart_module):
                shutil.copy2(chart_module, os.path.join(self.folder, "vornmeter-chart.so"))
            with open(os.path.join(self.folder, "vornmeter.ini"), "w", newline="", encoding="ascii") as f:
                f.write("[Vorn meter]\r\nInterval=%d\r\nRun=1\r\n[Ports]\r\nCOM1=%s\r\n"
                        "[Metrics]\r\nAddress=%s\r\nPort=%d\r\n[Web]\r\nEnabled=1\r\n"
                        % (interval, self.link, HOST, self.port))
            if logs:
                logs(self.folder)
            if start_sim:
                self.sim = Sim(sim_program, self.link, self.sim_args)
            self.process = subprocess.Popen([os.path.join(self.folder, "vornmeter"), "--headless"],
                                            cwd=self.folder, env=self._environment(), stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.err = _Lines(self.process.stderr)
            self.wait_line(r"the page at http://127\.0\.0\.1:%d/" % self.port, what="the page's address")
        except BaseException:
            self.close()
            raise

    @staticmethod
    def _environment():
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET"):
            env.pop(name, None)
        return env

    @property
    def pid(self):
        return self.process.pid

    def wait_line(self, pattern, start=0, timeout=30.0, what="a line of the program's standard error"):
        """The index and match of the program's first standard error line from index start matching pattern."""
        return self.err.wait(pattern, start, timeout, what)

    def lines_so_far(self):
        return self.err.count()

    def pull_adapter(self):
        """Ends the simulated instrument: its terminal goes away as a pulled USB adapter's does."""
        if self.sim:
            self.sim.close()
            self.sim = None

    def return_adapter(self, args=None):
        """Starts a new simulated instrument on the same link: the program finds it again."""
        self.sim = Sim(self.sim_program, self.link, self.sim_args if args is None else list(args))

    def log_file(self, day=None):
        return os.path.join(self.folder, "vorn%s.csv" % (day or datetime.date.today()).strftime("%y%m%d"))

    def close(self):
        """The program first (so it logs no lost port on its way out), then the instrument; then the folder."""
        if self.process is not None:
            _End(self.process)
            self.err.join(5)
            self.process = None
        self.pull_adapter()
        if self.own_folder and self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def ThreadsContextSwitches(pid):
    """Voluntary and involuntary context switches of every thread of process pid, summed."""
    total = 0
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open(os.path.join(task, tid, "status"), encoding="ascii") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def StatusField(pid, name):
    """A field of /proc/PID/status in kB (VmHWM, VmRSS)."""
    with open("/proc/%d/status" % pid, encoding="ascii") as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise KeyError(name)


def OpenEventStreams(port, count, timeout=10.0):
    """count raw connections to /api/events, each read up to its first event; returns the sockets (open) and
    what each received so far."""
    streams = []
    firsts = []
    try:
        for _ in range(count):
            s = socket.create_connection((HOST, port), timeout=timeout)
            streams.append(s)
            s.sendall(b"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
        for s in streams:
            received = b""
            deadline = time.monotonic() + timeout
            while b"\nevent: now\n" not in received or not received.endswith(b"\n\n"):
                remaining = deadline - time.monotonic()
                ready, _, _ = select.select([s], [], [], max(0, remaining))
                if not ready:
                    raise TimeoutError("no first event on /api/events within %.0f s" % timeout)
                chunk = s.recv(65536)
                if not chunk:
                    raise ConnectionError("/api/events closed before its first event: %r" % received[:300])
                received += chunk
            firsts.append(received)
    except BaseException:
        for s in streams:
            s.close()
        raise
    return streams, firsts
