#!/usr/bin/python3
"""The page against the real program (vornmeter --headless, its instrument vorn-sim), in headless chromium.
Prints figures, asserts nothing:

  1. a log line written to its value shown in the page: the event's written_ms (epoch ms, the line on disk)
     to vornPage.shown.shown_ms (Date.now() when the page's document showed it); one measurement per pull and
     return of the adapter (the program measures at once when its instrument is back); median and max;
  2. the page opened (navigation start) to today's chart drawn, and to a year's chart drawn (a calendar year
     of generated hourly logs), median of 5, beside `vornmeter --chart` drawing the same period into a PNG
     file (the whole command timed: the program's start, reading the logs, drawing, writing the file);
  3. the service's idle wake-ups (context switches of all its threads) over --idle seconds with one page
     connected and with none, measuring every 60 minutes so that no measurement falls inside;
  4. the service's peak memory (VmHWM) with 10 live streams (raw connections to /api/events) over none.

    bench_page.py [--program build/src/vornmeter] [--sim build/sim/vorn-sim] [--samples 20] [--idle 120]
"""

import argparse
import datetime
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

from cdp import WHEN, Browser  # noqa: E402
from vorn_service import (OpenEventStreams, Service, StatusField, ThreadsContextSwitches,  # noqa: E402
                          WriteLastYear, WriteLogs)

WAIT = 30


def When(browser, predicate, timeout=WAIT):
    return browser.evaluate(WHEN % predicate, timeout=timeout)


def OpenPage(browser, url, period="day"):
    browser.navigate(url)
    When(browser, "window.vornPage && vornPage.shown.time !== null")
    browser.evaluate("vornPage.whenChartDrawn('%s')" % period, timeout=WAIT)


def Ms(values):
    return "median %.1f ms, max %.1f ms (n=%d)" % (statistics.median(values), max(values), len(values))


def WrittenToShown(program, sim, samples):
    latencies = []
    with Service(program, sim, interval=60) as service, Browser() as browser:
        browser.set_viewport(1280, 800)
        OpenPage(browser, service.url)
        for _ in range(samples):
            before = browser.evaluate("vornPage.shown.written_ms")
            service.pull_adapter()
            When(browser, "document.getElementById('link').dataset.state === 'lost'")
            service.return_adapter()
            When(browser, "vornPage.shown.written_ms > %d" % before)
            shown = browser.evaluate("vornPage.shown")
            latencies.append(shown["shown_ms"] - shown["written_ms"])
    print("log line on disk -> value shown in the page (one measurement per return of the adapter): %s"
          % Ms(latencies))
    print("  goal: median under 50 ms")


def ChartCommand(program, folder, logs, first, last):
    """Seconds for one `vornmeter --chart` of first..last, the whole command."""
    picture = os.path.join(folder, "chart.png")
    started = time.monotonic()
    done = subprocess.run([os.path.join(folder, "vornmeter"), "--chart", picture, "--from", first.isoformat(),
                           "--to", last.isoformat(), "--log-folder", logs], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True, env={k: v for k, v in os.environ.items()
                                                    if k not in ("DISPLAY", "WAYLAND_DISPLAY")}, timeout=120)
    elapsed = time.monotonic() - started
    if done.returncode != 0 or not os.path.exists(picture):
        raise RuntimeError("vornmeter --chart failed (%d): %s"
                           % (done.returncode, done.stderr.decode(errors="replace")))
    os.remove(picture)
    return elapsed * 1000


def ChartTimes(program, sim, runs=5):
    today = datetime.date.today()
    now = datetime.datetime.now()

    def Logs(folder):
        year_start = WriteLastYear(folder)
        WriteLogs(folder, today, today, step_minutes=1, until=now)  # today's lines so far, a minute apart
        Logs.year = year_start.year

    chart_folder = tempfile.mkdtemp(prefix="vorn-chart-")
    try:
        with Service(program, sim, interval=60, logs=Logs) as service, Browser() as browser:
            shutil.copy2(program, os.path.join(chart_folder, "vornmeter"))
            # --chart loads the windows' module and the chart's from beside the program.
            modules = [os.path.join(os.path.dirname(program), name)
                       for name in ("vornmeter-window.so", "vornmeter-chart.so")]
            has_module = all(os.path.exists(module) for module in modules)
            if has_module:
                for module in modules:
                    shutil.copy2(module, chart_folder)
            browser.set_viewport(1280, 800)
            day_page, year_page, year_request, day_command, year_command = [], [], [], [], []
            day_request, day_loaded = [], []
            year = Logs.year
            for _ in range(runs):
                browser.navigate("about:blank")
                OpenPage(browser, service.url)
                day_page.append(browser.evaluate("vornPage.chartDrawn.drawn_ms - performance.timeOrigin"))
                day_request.append(browser.evaluate(
                    "performance.getEntriesByType('resource').filter(e => e.name.includes('/api/chart'))"
                    ".map(e => e.responseEnd - e.startTime).pop()"))
                day_loaded.append(browser.evaluate("performance.getEntriesByType('navigation')[0]"
                                                   ".domContentLoadedEventEnd"))
                # A year's page opened directly on the year (its address names the period).
                browser.navigate("about:blank")
                OpenPage(browser, service.url + "?period=year&date=%d-06-01" % year, "year")
                drawn = browser.evaluate("vornPage.whenChartDrawn('year').then(d => d.drawn_ms)", timeout=WAIT)
                points = browser.evaluate("vornPage.chartDrawn.points")
                if browser.evaluate("document.getElementById('period-title').textContent") != str(year):
                    raise RuntimeError("the page did not show the year %d" % year)
                year_page.append(drawn - browser.evaluate("performance.timeOrigin"))
                year_request.append(browser.evaluate(
                    "performance.getEntriesByType('resource').filter(e => e.name.includes('/api/chart'))"
                    ".map(e => e.responseEnd - e.startTime).pop()"))
                if has_module:
                    day_command.append(ChartCommand(program, chart_folder, service.folder, today, today))
                    year_command.append(ChartCommand(program, chart_folder, service.folder,
                                                     datetime.date(year, 1, 1), datetime.date(year, 12, 31)))
    finally:
        shutil.rmtree(chart_folder, ignore_errors=True)
    print("today's chart (lines a minute apart since midnight, %d so far), median of %d:" % (
        now.hour * 60 + now.minute + 1, runs))
    print("  page opened -> chart drawn:                       %7.1f ms   (goal under 300 ms)"
          % statistics.median(day_page))
    print("  of which: the page's files loaded and run %.1f ms; /api/chart asked and answered %.1f ms"
          % (statistics.median(day_loaded), statistics.median(day_request)))
    if day_command:
        print("  vornmeter --chart (program start included):      %7.1f ms" % statistics.median(day_command))
    print("the year %d's chart (365 daily files of hourly lines; %d bands drawn), median of %d:" % (year, points, runs))
    print("  page opened on the year -> chart drawn:            %7.1f ms   (goal under 1 s)"
          % statistics.median(year_page))
    print("  of which /api/chart asked and answered:            %7.1f ms" % statistics.median(year_request))
    if year_command:
        print("  vornmeter --chart (program start included):                          %7.1f ms"
              % statistics.median(year_command))
    else:
        print("  (vornmeter-window.so or vornmeter-chart.so not beside the program: no vornmeter --chart figures)")
    print("  (the page's figures with the browser's cache warm after the first run; page.js and chart.js are"
          " cached for a day)")


def IdleWakeUps(program, sim, seconds):
    with Service(program, sim, interval=60) as service:
        with Browser() as browser:
            browser.set_viewport(1280, 800)
            OpenPage(browser, service.url)
            # Measuring for a fixed span is the figure itself: idle means nothing happens meanwhile.
            start = ThreadsContextSwitches(service.pid)
            time.sleep(seconds)
            with_page = ThreadsContextSwitches(service.pid) - start
        threads = len(os.listdir("/proc/%d/task" % service.pid))
        start = ThreadsContextSwitches(service.pid)
        time.sleep(seconds)
        without = ThreadsContextSwitches(service.pid) - start
    print("idle wake-ups of the service over %d s (context switches, all %d threads; keep-alive every 30 s):"
          % (seconds, threads))
    print("  one page connected: %d (%.2f/s)   no page: %d (%.2f/s)" % (with_page, with_page / seconds, without,
                                                                         without / seconds))


def PeakMemory(program, sim, clients=10):
    with Service(program, sim, interval=60) as service:
        # Once the first measurement was pushed: a stream's first event holds it.
        [first_event], [received] = OpenEventStreams(service.port, 1)
        deadline = time.monotonic() + WAIT
        while not re.search(rb'"time": ?"', received):
            ready, _, _ = select.select([first_event], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                raise TimeoutError("no measurement on the stream")
            received += first_event.recv(65536)
        first_event.close()
        none = StatusField(service.pid, "VmHWM")
        streams, _ = OpenEventStreams(service.port, clients)
        try:
            # A measurement sent to all of them: the adapter pulled and back.
            mark = service.lines_so_far()
            service.pull_adapter()
            service.return_adapter()
            service.wait_line("に再接続しました", start=mark)
            for s in streams:
                got = b""
                deadline = time.monotonic() + WAIT
                while b"\n\n" not in got:
                    ready, _, _ = select.select([s], [], [], max(0, deadline - time.monotonic()))
                    if not ready:
                        raise TimeoutError("a stream got nothing after the adapter's return")
                    got += s.recv(65536)
            peak = StatusField(service.pid, "VmHWM")
        finally:
            for s in streams:
                s.close()
    print("peak memory (VmHWM) of the service: no stream %d kB, %d live streams %d kB: ratio %.3f (+%d kB)"
          % (none, clients, peak, peak / none, peak - none))


def Main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "src", "vornmeter"))
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "sim", "vorn-sim"))
    parser.add_argument("--samples", type=int, default=20)
    parser.add_argument("--idle", type=int, default=120, help="seconds of each idle span")
    parser.add_argument("--only", choices=["latency", "charts", "idle", "memory"])
    arguments = parser.parse_args()
    for path in (arguments.program, arguments.sim):
        if not os.access(path, os.X_OK):
            sys.exit("bench_page: %s is missing (build vornmeter and vorn-sim)" % path)
    program, sim = os.path.abspath(arguments.program), os.path.abspath(arguments.sim)
    steps = {"latency": lambda: WrittenToShown(program, sim, arguments.samples),
             "charts": lambda: ChartTimes(program, sim),
             "idle": lambda: IdleWakeUps(program, sim, arguments.idle),
             "memory": lambda: PeakMemory(program, sim)}
    for name, step in steps.items():
        if arguments.only in (None, name):
            step()
            sys.stdout.flush()


if __name__ == "__main__":
    Main()
