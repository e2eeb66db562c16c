#!/usr/bin/python3
"""Drives the page against the stand-in server (fixture_server.py) in headless chromium and checks what it
shows: the values, names and texts as text (never markup), the live events, the chart's periods and the
point a live event adds, the notice while the stream reconnects, and no error in the page (a script or
style the Content-Security-Policy refuses shows up there). Prints each check; status 1 when one fails.

A check of the page's own files while the program's side is written; the tests against the program use
the same driver (tests/support/cdp.py).
"""

import json
import os
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, HERE)

from cdp import WHEN, Browser  # noqa: E402
from fixture_server import SampleNow, FixtureServer  # noqa: E402


failures = []


def Check(name, condition, detail=""):
    print("%s  %s%s" % ("ok  " if condition else "FAIL", name, ("  (%s)" % detail) if not condition and detail else ""))
    if not condition:
        failures.append(name)


def Text(browser, selector):
    return browser.evaluate("document.querySelector(%s).textContent" % json.dumps(selector))


def Main():
    with FixtureServer() as server, Browser() as browser:
        browser.set_viewport(360, 740, mobile=True)
        browser.navigate(server.url)
        first = server.now
        shown = browser.evaluate("vornPage.whenShown(%s)" % json.dumps(first["time"]), timeout=10)
        Check("the first event is shown", shown["time"] == first["time"] and shown["shown_ms"] > 0, shown)
        browser.evaluate("vornPage.whenChartDrawn('day')", timeout=10)

        # What the instrument and the settings give, shown as text.
        table = [("#ch1-name", "温室"), ("#ch1-value", "21.4"), ("#ch4-value", "—"), ("#time", first["time"]),
                 ("#link", "オンライン"), ("#output", "出力 ON"), ("#version", "VORN-TM 1 FW 1.08 4CH"),
                 ("#period-title", "2026/12/18")]
        for selector, want in table:
            got = Text(browser, selector)
            Check("%s shows %r" % (selector, want), got == want, got)
        Check("℃ follows a number, not a missing value",
              browser.evaluate("[1, 4].map(n => document.querySelector('#ch' + n + '-value').nextElementSibling.hidden)"
                               ) == [False, True])
        Check("the chart's canvas names its period",
              "日のグラフ 2026/12/18" in browser.evaluate("document.getElementById('chart').getAttribute('aria-label')"))
        day_points = browser.evaluate("vornPage.chartDrawn.points")
        chart_requests = server.chart_requests
        Check("no scroll sideways at a phone's width", browser.evaluate("document.documentElement.scrollWidth <= 360"))

        # Markup from the instrument stays text; a lost link's text keeps its two lines; no output mode.
        hostile = SampleNow("2026/12/18 15:21:00", ("21.5", "<img src=x onerror=window.pwned=1>", "<script>window.pwned=2</script>", "19.0"))
        hostile["channels"][2]["name"] = "<b>CH3</b>"
        hostile["link"] = {"state": "lost", "text": "接続が切れました (15:21:00)\n機器を待っています", "since": "15:21:00"}
        hostile["output"] = {"mode": False, "on": False}
        server.push(hostile)
        browser.evaluate("vornPage.whenShown('2026/12/18 15:21:00')", timeout=10)
        Check("a value with markup is shown as its text",
              Text(browser, "#ch2-value") == "<img src=x onerror=window.pwned=1>" and
              Text(browser, "#ch3-value") == "<script>window.pwned=2</script>" and Text(browser, "#ch3-name") == "<b>CH3</b>")
        Check("no markup from the instrument ran or became elements",
              browser.evaluate("window.pwned === undefined && document.querySelectorAll('.channels img, .channels script,"
                               " .channels b').length === 0"))
        Check("the lost link in words, its state as data-state",
              Text(browser, "#link") == hostile["link"]["text"] and
              browser.evaluate("document.getElementById('link').dataset.state") == "lost")
        Check("no output mode: no output line", browser.evaluate("document.getElementById('output').hidden"))
        drawn = browser.evaluate("vornPage.whenChartDrawn('day').then(() => vornPage.chartDrawn.points)")
        Check("the live measurement joins today's chart (4 points more, CH2 and CH3 as gaps), without a request",
              drawn == day_points + 4 and server.chart_requests == chart_requests,
              "%s -> %s points, %d more requests" % (day_points, drawn, server.chart_requests - chart_requests))

        # The periods, and the steps back.
        for button, period, title in [("week", "week", "2026/12/14 - 2026/12/20"), ("month", "month", "2026/12"),
                                      ("year", "year", "2026")]:
            browser.evaluate("document.getElementById(%r).click()" % button)
            chart = browser.evaluate("vornPage.whenChartDrawn(%r)" % period, timeout=10)
            Check("%s: chart drawn with title %s" % (period, title),
                  chart["points"] > 0 and Text(browser, "#period-title") == title and
                  browser.evaluate("document.getElementById(%r).getAttribute('aria-pressed')" % button) == "true",
                  "%s %r" % (chart, Text(browser, "#period-title")))
        browser.evaluate("document.getElementById('prev').click()")
        browser.evaluate("vornPage.whenChartDrawn('year')", timeout=10)
        Check("前へ steps back a year", Text(browser, "#period-title") == "2025")

        # The stream breaks: the notice while the browser reconnects, gone once it is back.
        server.drop_streams()
        browser.evaluate(WHEN % "!document.getElementById('reconnect').hidden", timeout=10)
        Check("the notice shows while reconnecting", Text(browser, "#reconnect") == "接続が途切れました。再接続しています…")
        browser.evaluate(WHEN % "document.getElementById('reconnect').hidden", timeout=15)
        Check("the notice goes once the stream is back", True)

        browser.set_viewport(1280, 800)
        Check("no scroll sideways at a desktop's width",
              browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth"))
        Check("no error in the page", not browser.console, "; ".join(browser.console))
    print("%d failed" % len(failures) if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(Main())
    except Exception:
        traceback.print_exc()
        sys.exit(1)
