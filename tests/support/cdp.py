#!/usr/bin/python3
"""Drives Debian's chromium, headless, through its DevTools protocol: for the page's tests and benchmarks.

    with Browser() as browser:
        browser.set_viewport(390, 844, mobile=True)
        browser.navigate("http://127.0.0.1:8080/")
        browser.evaluate("window.vornPage.whenShown('2026/12/18 03:20:00')", timeout=10)
        browser.screenshot("phone.png")

Chromium runs with a user-data folder of its own (a temporary one, removed by close()) and a debugging
port it picks itself; the port is read from the folder's DevToolsActivePort, waited for with inotify.
Only 127.0.0.1 is ever connected to. Every wait is for an event (a reply, a page event, a promise the
page resolves) and is bounded by a timeout: TimeoutError says what was waited for.

Uses the standard library and the module `websocket` (Debian's python3-websocket) only.
"""

import base64
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from urllib.parse import urlsplit

import websocket

CHROMIUM = os.environ.get("VORN_CHROMIUM", "/usr/bin/chromium")

# Chromium's own traffic (updates, metrics, safe browsing) is switched off: the tests talk to 127.0.0.1 only.
QUIET_FLAGS = [
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-default-apps",
    "--disable-domain-reliability",
    "--disable-extensions",
    "--disable-sync",
    "--no-pings",
    "--metrics-recording-only",
    "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider,AutofillServerCommunication",
    "--safebrowsing-disable-auto-update",
    "--password-store=basic",
    "--use-mock-keychain",
]

_IN_CLOSE_WRITE = 0x00000008
_IN_MOVED_TO = 0x00000080
_IN_CREATE = 0x00000100
_IN_NONBLOCK = 0o4000
_IN_CLOEXEC = 0o2000000



# A promise that resolves once predicate (a JavaScript expression) holds, checked again at every
# change of the document: the page changes its document whenever an event is shown or a chart drawn.
WHEN = """new Promise(resolve => {
  const check = () => { if (%s) { observer.disconnect(); resolve(true); return true; } return false; };
  const observer = new MutationObserver(check);
  if (!check()) observer.observe(document.documentElement, {subtree: true, childList: true, characterData: true,
                                                           attributes: true});
})"""

class CdpError(RuntimeError):
    """A command the browser refused, or a script that threw in the page."""


class _Inotify:
    """A watch on one folder's new and completed files (Linux inotify through libc)."""

    def __init__(self, folder):
        self._libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self.fd = self._libc.inotify_init1(_IN_NONBLOCK | _IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1: " + os.strerror(ctypes.get_errno()))
        mask = _IN_CLOSE_WRITE | _IN_MOVED_TO | _IN_CREATE
        if self._libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            err = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(err, "inotify_add_watch %s: %s" % (folder, os.strerror(err)))

    def drain(self):
        try:
            while os.read(self.fd, 65536):
                pass
        except BlockingIOError:
            pass

    def close(self):
        os.close(self.fd)


class Browser:
    """One headless chromium and one page target in it. A context manager: leaving it closes the browser."""

    def __init__(self, start_timeout=30.0, command_timeout=30.0, extra_args=()):
        self.command_timeout = command_timeout
        self.console = []  # console messages, exceptions and log entries (CSP violations) of the page, as text
        self._events = []
        self._next_id = 0
        self._ws = None
        self._session = None
        self._proc = None
        self._pidfd = None
        self._stderr = None
        self._user_dir = tempfile.mkdtemp(prefix="vorn-chromium-")
        try:
            self._start(start_timeout, list(extra_args))
        except BaseException:
            self.close()
            raise

    # --- start and end ---

    def _start(self, timeout, extra_args):
        args = [
            CHROMIUM,
            "--headless=new",
            "--remote-debugging-port=0",
            "--remote-debugging-address=127.0.0.1",
            "--user-data-dir=" + self._user_dir,
            "--no-first-run",
            "--no-default-browser-check",
            *QUIET_FLAGS,
        ]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        args += extra_args
        args.append("about:blank")
        port_file = os.path.join(self._user_dir, "DevToolsActivePort")
        watch = _Inotify(self._user_dir)  # before the start: the file cannot appear unseen
        try:
            self._stderr = open(os.path.join(self._user_dir, "chromium-stderr.txt"), "w+b")
            # A session of its own: close() ends chromium and every child it started, by the group's id.
            self._proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=self._stderr, stderr=self._stderr,
                                          start_new_session=True)
            self._pidfd = os.pidfd_open(self._proc.pid)
            deadline = time.monotonic() + timeout
            while True:
                address = self._read_port_file(port_file)
                if address:
                    break
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise TimeoutError("chromium wrote no %s within %.0f s%s" % (port_file, timeout, self._stderr_tail()))
                ready, _, _ = select.select([watch.fd, self._pidfd], [], [], remaining)
                if self._pidfd in ready:
                    raise CdpError("chromium ended at its start (status %s)%s" % (self._proc.wait(), self._stderr_tail()))
                watch.drain()
        finally:
            watch.close()
        port, path = address
        # Never the host the file or a reply might name: the browser was told to listen on 127.0.0.1.
        self._ws = websocket.create_connection("ws://127.0.0.1:%d%s" % (port, path), timeout=timeout,
                                               suppress_origin=True, enable_multithread=False)
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self._session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                  session=False)["sessionId"]
        for domain in ("Page.enable", "Runtime.enable", "Log.enable"):
            self.send(domain)
        self.send("Page.setLifecycleEventsEnabled", {"enabled": True})

    @staticmethod
    def _read_port_file(path):
        """(port, browser path) once chromium has written both lines, else None."""
        try:
            with open(path, encoding="ascii") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return None
        if len(lines) < 2 or not lines[0].isdigit() or not lines[1].startswith("/devtools/browser/"):
            return None
        return int(lines[0]), lines[1]

    def _stderr_tail(self):
        if not self._stderr:
            return ""
        self._stderr.flush()
        self._stderr.seek(0)
        text = self._stderr.read().decode("utf-8", "replace").strip()
        return ("\n--- chromium's output:\n" + text[-3000:]) if text else ""

    def close(self):
        """Ends chromium and its children and removes the user-data folder. Safe to call twice."""
        if self._ws is not None:
            try:
                self.send("Browser.close", session=False, timeout=5)
            except Exception:
                pass  # ended by its group below
            try:
                self._ws.close()
            except Exception:
                pass
            self._ws = None
        if self._proc is not None:
            if self._proc.poll() is None:
                ready, _, _ = select.select([self._pidfd], [], [], 5)
                if not ready:
                    try:
                        os.killpg(self._proc.pid, signal.SIGTERM)
                    except ProcessLookupError:
                        pass
                    ready, _, _ = select.select([self._pidfd], [], [], 5)
                    if not ready:
                        os.killpg(self._proc.pid, signal.SIGKILL)
            self._proc.wait()
            # Renderers and helpers of the group that outlived the browser process.
            try:
                os.killpg(self._proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self._proc = None
        if self._pidfd is not None:
            os.close(self._pidfd)
            self._pidfd = None
        if self._stderr is not None:
            self._stderr.close()
            self._stderr = None
        if self._user_dir:
            shutil.rmtree(self._user_dir, ignore_errors=True)
            self._user_dir = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # --- the protocol ---

    def send(self, method, params=None, session=True, timeout=None):
        """Sends one command (to the page's session, or with session=False to the browser) and returns its result."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self._session
        self._ws.send(json.dumps(message))
        wanted = self._next_id
        reply = self._receive(lambda m: m.get("id") == wanted, timeout or self.command_timeout, "the reply to " + method)
        if "error" in reply:
            raise CdpError("%s: %s" % (method, reply["error"].get("message", reply["error"])))
        return reply.get("result", {})

    def wait_event(self, method, predicate=lambda params: True, timeout=None):
        """Returns the params of the first event `method` (already received or coming) that matches predicate."""
        for i, event in enumerate(self._events):
            if event["method"] == method and predicate(event.get("params", {})):
                del self._events[i]
                return event.get("params", {})
        message = self._receive(lambda m: m.get("method") == method and predicate(m.get("params", {})),
                                timeout or self.command_timeout, "the event " + method, keep_events=True)
        return message.get("params", {})

    def _receive(self, wanted, timeout, what, keep_events=True):
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no %s within %.1f s" % (what, timeout))
            self._ws.settimeout(remaining)
            try:
                raw = self._ws.recv()
            except websocket.WebSocketTimeoutException:
                raise TimeoutError("no %s within %.1f s" % (what, timeout)) from None
            message = json.loads(raw)
            if wanted(message):
                return message
            if "method" in message:
                self._note(message)
                if keep_events:
                    self._events.append(message)
                    del self._events[:-1000]  # a bounded backlog of events nobody waited for

    def _note(self, message):
        params = message.get("params", {})
        method = message["method"]
        if method == "Runtime.consoleAPICalled":
            self.console.append("console.%s: %s" % (params.get("type"), " ".join(
                str(a.get("value", a.get("description", ""))) for a in params.get("args", []))))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            self.console.append("exception: %s" % details.get("exception", {}).get("description", details.get("text")))
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            self.console.append("log.%s: %s" % (entry.get("level"), entry.get("text")))

    # --- what tests use ---

    def navigate(self, url, timeout=None):
        """Loads url in the page and returns once its load event fired. Only pages on 127.0.0.1, files and
        data: URLs: the tests send no traffic elsewhere."""
        parts = urlsplit(url)
        if parts.scheme not in ("file", "data", "about") and not (
                parts.scheme in ("http", "https", "ws", "wss") and parts.hostname == "127.0.0.1"):
            raise ValueError("navigate: %s is not on 127.0.0.1" % url)
        self._events = [e for e in self._events if e["method"] != "Page.lifecycleEvent"]
        result = self.send("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise CdpError("navigate %s: %s" % (url, result["errorText"]))
        loader = result.get("loaderId")
        self.wait_event("Page.lifecycleEvent",
                        lambda p: p.get("name") == "load" and (loader is None or p.get("loaderId") == loader),
                        timeout)

    def evaluate(self, expression, await_promise=True, timeout=None):
        """The value of expression in the page (a promise's value when await_promise); CdpError when it throws."""
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": await_promise,
                                                "returnByValue": True, "userGesture": True}, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise CdpError("%s threw: %s" % (expression[:200], text))
        return result.get("result", {}).get("value")

    def set_viewport(self, width, height, mobile=False, scale=1):
        """Emulates a screen of width x height CSS pixels (a phone's with mobile=True: touch, meta viewport)."""
        self.send("Emulation.setDeviceMetricsOverride", {"width": width, "height": height,
                                                         "deviceScaleFactor": scale, "mobile": mobile})
        self.send("Emulation.setTouchEmulationEnabled", {"enabled": bool(mobile)})

    def screenshot(self, path):
        """Writes what the viewport shows as a PNG file."""
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def heap_used(self):
        """The page's JavaScript heap in use, in bytes, after a garbage collection."""
        self.send("HeapProfiler.collectGarbage")
        return self.send("Runtime.getHeapUsage")["usedSize"]


if __name__ == "__main__":
    import sys

    with Browser() as b:
        b.navigate(sys.argv[1] if len(sys.argv) > 1 else "data:text/html,<title>ok</title>")
        print(b.evaluate("document.title"))
