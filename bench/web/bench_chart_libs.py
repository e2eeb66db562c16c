#!/usr/bin/python3
"""Chart libraries for the web page, compared in headless chromium at 1280x400:
  (a) a year of daily bands (365 days x 4 channels: low, mean, high),
  (b) a week of one-minute points (10080 x 4 channels, with gaps).
Libraries: Debian's libjs-dygraphs, uPlot (vendored in bench/web/vendor/uplot/) and the page's own canvas
drawer (src/web/page/chart.js). Prints per library the script's size (and gzipped), the time to parse and run
it (median of 5 fresh pages), the time to draw each chart (median of 5 draws, performance.now() in the page)
and the JavaScript heap in use after drawing (after a garbage collection; the chart drawn last and its data
kept). --shots DIR saves a picture of each chart drawn.
"""

import gzip
import os
import statistics
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

from cdp import Browser  # noqa: E402

DYGRAPHS = "/usr/share/javascript/dygraphs/dygraph.min.js"
FILES = {
    "/harness.html": (os.path.join(HERE, "harness.html"), "text/html; charset=utf-8"),
    "/harness.js": (os.path.join(HERE, "harness.js"), "text/javascript"),
    "/lib/uPlot.min.css": (os.path.join(HERE, "vendor", "uplot", "uPlot.min.css"), "text/css"),
    "/lib/dygraph.min.js": (DYGRAPHS, "text/javascript"),
    "/lib/uPlot.iife.min.js": (os.path.join(HERE, "vendor", "uplot", "uPlot.iife.min.js"), "text/javascript"),
    "/chart.js": (os.path.join(ROOT, "src", "web", "page", "chart.js"), "text/javascript"),
}
LIBS = [("dygraphs 2.2.1 (Debian)", "dygraphs", "/lib/dygraph.min.js"),
        ("uPlot 1.6.32 (npm)", "uplot", "/lib/uPlot.iife.min.js"),
        ("own chart.js", "own", "/chart.js")]
LOADS = 5
DRAWS = 5


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        entry = FILES.get(self.path)
        if self.path == "/favicon.ico":
            self.send_response(204)
            self.end_headers()
            return
        if not entry:
            self.send_error(404)
            return
        with open(entry[0], "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", entry[1])
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


def Main():
    # --shots DIR: a screenshot of each library's charts, to see that each drew what it should.
    shots = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--shots" else None
    if not os.path.exists(DYGRAPHS):
        sys.exit("bench_chart_libs: %s is missing (Debian's libjs-dygraphs; scripts/bench installs it)" % DYGRAPHS)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    harness = "http://127.0.0.1:%d/harness.html" % server.server_address[1]
    rows = []
    try:
        with Browser() as browser:
            browser.set_viewport(1400, 900)
            for title, lib, url in LIBS:
                path = FILES[url][0]
                with open(path, "rb") as f:
                    data = f.read()
                loads, draws, heaps = [], {}, {}
                for i in range(LOADS):
                    browser.navigate(harness)
                    loads.append(browser.evaluate("bench.Load(%r)" % url, timeout=60))
                    if i < 2:  # a fresh page for each chart: the heap figure is that chart's alone
                        kind = ("year", "week")[i]
                        draws[kind] = browser.evaluate("bench.Run(%r, %r, %d)" % (lib, kind, DRAWS), timeout=120)
                        heaps[kind] = browser.heap_used()
                        if shots:
                            browser.screenshot(os.path.join(shots, "%s-%s.png" % (lib, kind)))
                rows.append((title, len(data), len(gzip.compress(data, 9)), loads[0], statistics.median(loads),
                             draws["year"]["median"], draws["week"]["median"], heaps["year"], heaps["week"]))
            problems = [line for line in browser.console if "exception" in line or "error" in line]
    finally:
        server.shutdown()
        server.server_close()

    print("Chart libraries in headless chromium, 1280x400; draw: median of %d draws from scratch" % DRAWS)
    print("(a) a year of daily bands, 365 days x 4 channels; (b) a week of one-minute points, 10080 x 4 channels")
    header = ("library", "script B", "gzip B", "load ms 1st", "load ms med", "draw (a) ms", "draw (b) ms",
              "heap (a) KiB", "heap (b) KiB")
    print("%-24s %9s %8s %11s %11s %11s %11s %12s %12s" % header)
    for r in rows:
        print("%-24s %9d %8d %11.2f %11.2f %11.2f %11.2f %12.0f %12.0f" % (
            r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7] / 1024, r[8] / 1024))
    for line in problems:
        print("page:", line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(Main())
