#!/usr/bin/python3
"""A stand-in for the logger's HTTP listener, for working on the page without the program: serves the page's
files from src/web/page/ (with the logger's Content-Security-Policy) and made-up data for /api/now,
/api/chart and /api/events, on 127.0.0.1 and a free port. push() sends an event to every open stream;
drop_streams() ends them (the page then reconnects).

    python3 bench/web/fixture_server.py        # serves until Ctrl+C and prints the address
"""

import datetime
import json
import math
import os
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(ROOT, "src", "web", "page")
ASSETS = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/page.js": ("page.js", "text/javascript; charset=utf-8"),
    "/chart.js": ("chart.js", "text/javascript; charset=utf-8"),
    "/page.css": ("page.css", "text/css; charset=utf-8"),
}
FAVICON = os.path.join(ROOT, "src", "resources", "vornmeter.png")
NAMES = ["温室", "外気", "CH3", "CH4"]
ZONE = datetime.timezone(datetime.timedelta(hours=9))  # the made-up logger's clock: Japan
TODAY = datetime.date(2026, 12, 18)


def SampleNow(stamp="2026/12/18 15:20:00", values=("21.4", "8.7", "19.2", None)):
    channels = []
    for i, value in enumerate(values):
        try:
            number = float(value) if value is not None else None
        except ValueError:
            number = None
        channels.append({"channel": i + 1, "name": NAMES[i], "value": value, "number": number, "output": i == 0})
    return {
        "time": stamp, "written_ms": 1797574800123,
        "channels": channels,
        "link": {"state": "online", "text": "オンライン", "since": None},
        "output": {"mode": True, "on": True},
        "version": "VORN-TM 1 FW 1.08 4CH",
        "status": "OK", "status_text": "15:20:00 +021.4,+008.7,+019.2,----",
    }


def Temperature(channel, t):
    """A made-up temperature: a daily swing per channel, a slow yearly one."""
    day = 2 * math.pi * ((t + 9 * 3600) % 86400) / 86400
    year = 2 * math.pi * t / (365 * 86400)
    base = [21.0, 9.0, 18.5, 14.0][channel] + [1, 6, 2, 4][channel] * math.cos(year)
    return round(base + [1.5, 5.0, 2.0, 3.0][channel] * math.sin(day - 2.2) + 0.3 * math.sin(t / 997.0), 1)


def Period(kind, date):
    if kind == "day":
        start, end, title = date, date + datetime.timedelta(days=1), date.strftime("%Y/%m/%d")
    elif kind == "week":
        start = date - datetime.timedelta(days=date.weekday())
        end = start + datetime.timedelta(days=7)
        title = "%s - %s" % (start.strftime("%Y/%m/%d"), (end - datetime.timedelta(days=1)).strftime("%Y/%m/%d"))
    elif kind == "month":
        start = date.replace(day=1)
        end = (start + datetime.timedelta(days=32)).replace(day=1)
        title = start.strftime("%Y/%m")
    else:
        start, end, title = date.replace(month=1, day=1), date.replace(year=date.year + 1, month=1, day=1), str(date.year)
    return start, end, title


def Epoch(date):
    return int(datetime.datetime(date.year, date.month, date.day, tzinfo=ZONE).timestamp())


def Chart(kind, date, now_seconds):
    start, end, title = Period(kind, date)
    frm, to = Epoch(start), Epoch(end)
    bands = kind in ("month", "year")
    previous = start - datetime.timedelta(days=1)
    channels = []
    for c in range(4):
        entry = {"channel": c + 1, "name": NAMES[c]}
        if bands:
            days = []
            for d in range(frm, min(to, now_seconds), 86400):
                mid = d + 43200
                if (d // 86400) % 23 == 5:  # a day without logs
                    days.append([mid, None, None, None])
                    continue
                samples = [Temperature(c, d + m * 1800) for m in range(48)]
                days.append([mid, min(samples), round(sum(samples) / 48, 2), max(samples)])
            entry["days"] = days
        else:
            step = 60 if kind == "day" else 300
            points = []
            for t in range(frm, min(to, now_seconds + 1), step):
                # The logger was off for a while before noon of each day: a gap, no line across.
                if 10 * 3600 <= (t + 9 * 3600) % 86400 < 10 * 3600 + 40 * 60:
                    if not points or points[-1][1] is not None:
                        points.append([t, None])
                    continue
                points.append([t, Temperature(c, t) if c != 3 else (Temperature(c, t) if t % 7200 < 5400 else None)])
            entry["points"] = points
        channels.append(entry)
    return {"period": kind, "date": date.isoformat(), "title": title, "from": frm, "to": to,
            "previous": Period(kind, previous)[0].isoformat(), "next": end.isoformat(), "bands": bands,
            "channels": channels, "notes": []}


class FixtureServer:
    def __init__(self, now=None, now_seconds=None):
        self.now = now or SampleNow()
        self.now_seconds = now_seconds or Epoch(TODAY) + 15 * 3600 + 20 * 60
        self._lock = threading.Condition()
        self._generation = 0  # counts pushes; a stream sends what it has not sent yet
        self._dropped = 0
        self.streams = 0
        self.chart_requests = 0
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body, content_type, cache):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", cache)
                self.send_header("Content-Security-Policy", "default-src 'self'")
                self.send_header("Connection", "close")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)
                self.close_connection = True

            def do_HEAD(self):
                self.do_GET()

            def do_GET(self):
                url = urlsplit(self.path)
                if url.path in ASSETS:
                    name, kind = ASSETS[url.path]
                    with open(os.path.join(PAGE, name), "rb") as f:
                        self._send(200, f.read(), kind, "no-cache" if url.path == "/" else "public, max-age=86400")
                elif url.path == "/favicon.png":
                    with open(FAVICON, "rb") as f:
                        self._send(200, f.read(), "image/png", "public, max-age=86400")
                elif url.path == "/api/now":
                    self._json(200, server.now)
                elif url.path == "/api/chart":
                    server.chart_requests += 1
                    query = parse_qs(url.query)
                    kind = query.get("period", ["day"])[0]
                    try:
                        date = datetime.date.fromisoformat(query.get("date", [TODAY.isoformat()])[0])
                    except ValueError:
                        return self._json(400, {"error": "date: not a date"})
                    if kind not in ("day", "week", "month", "year"):
                        return self._json(400, {"error": "period: day, week, month or year"})
                    self._json(200, Chart(kind, date, server.now_seconds))
                elif url.path == "/api/events":
                    self._events()
                else:
                    self._json(404, {"error": "not found"})

            def _json(self, status, value):
                self._send(status, json.dumps(value, ensure_ascii=False).encode(), "application/json; charset=utf-8",
                           "no-store")

            def _events(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.close_connection = True
                with server._lock:
                    sent = server._generation
                    dropped = server._dropped
                    server.streams += 1
                    server._lock.notify_all()
                    now = server.now
                try:
                    self._event(b"retry: 3000\n\n")
                    self._event(b"event: now\ndata: " + json.dumps(now, ensure_ascii=False).encode() + b"\n\n")
                    while True:
                        with server._lock:
                            server._lock.wait_for(lambda: server._generation != sent or server._dropped != dropped)
                            if server._dropped != dropped:
                                return
                            sent = server._generation
                            now = server.now
                        self._event(b"event: now\ndata: " + json.dumps(now, ensure_ascii=False).encode() + b"\n\n")
                except (BrokenPipeError, ConnectionResetError):
                    pass
                finally:
                    with server._lock:
                        server.streams -= 1
                        server._lock.notify_all()

            def _event(self, data):
                self.wfile.write(data)
                self.wfile.flush()

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self._thread.start()

    def push(self, now):
        """Makes now the latest measurement and sends it to every open stream."""
        with self._lock:
            self.now = now
            self._generation += 1
            self._lock.notify_all()

    def drop_streams(self):
        """Ends every open stream, as a restarting logger would."""
        with self._lock:
            self._dropped += 1
            self._lock.notify_all()

    def close(self):
        self.drop_streams()
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


if __name__ == "__main__":
    with FixtureServer() as fixture:
        print(fixture.url, flush=True)
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
