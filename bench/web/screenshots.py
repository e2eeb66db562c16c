#!/usr/bin/python3
"""Takes the page's screenshots, at a phone's size (390x844) and a desktop's (1280x800):
docs/screenshots/web-phone.png and web-desktop.png.

    bench/web/screenshots.py                 # against the made-up data of fixture_server.py
    bench/web/screenshots.py URL [FOLDER]    # against a running logger's page, e.g. http://127.0.0.1:9108/
    bench/web/screenshots.py --program build/src/vornmeter --sim build/sim/vorn-sim [FOLDER]
                                             # against the program itself, started here with the simulated
                                             # instrument and three days of generated logs (see vorn_service.py)
"""

import datetime

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, HERE)

from cdp import Browser  # noqa: E402
from fixture_server import FixtureServer  # noqa: E402
from vorn_service import Service, WriteLogs  # noqa: E402

SIZES = [("web-phone.png", 390, 844, True), ("web-desktop.png", 1280, 800, False)]


def Take(browser, url, folder):
    for name, width, height, mobile in SIZES:
        browser.set_viewport(width, height, mobile=mobile)
        browser.navigate(url)
        # The first event shown and the day's chart drawn: the page as it stays.
        browser.evaluate("fetch('/api/now').then(r => r.json()).then(now => Promise.all(["
                         " window.vornPage.whenShown(now.time), window.vornPage.whenChartDrawn('day')]))"
                         ".then(() => true)", timeout=20)
        path = os.path.join(folder, name)
        browser.screenshot(path)
        print("wrote", path)


def ThreeDays(folder):
    """Today's lines so far and the two days before, ten minutes apart: the day's and week's charts show lines.
    Two channels get names, as a user gives them."""
    now = datetime.datetime.now()
    today = now.date()
    WriteLogs(folder, today - datetime.timedelta(days=2), today, step_minutes=10, until=now)
    with open(os.path.join(folder, "vornmeter.ini"), "ab") as settings:
        settings.write("[Channels]\r\nName1=温室\r\nName2=外気\r\n".encode("utf-8"))


def Main():
    args = sys.argv[1:]
    program = sim = None
    if args[:1] == ["--program"] and len(args) >= 4 and args[2] == "--sim":
        program, sim, args = os.path.abspath(args[1]), os.path.abspath(args[3]), args[4:]
        url = None
        folder = args[0] if args else os.path.join(ROOT, "docs", "screenshots")
    else:
        url = args[0] if args else None
        folder = args[1] if len(args) > 1 else os.path.join(ROOT, "docs", "screenshots")
    os.makedirs(folder, exist_ok=True)
    with Browser() as browser:
        if program:
            with Service(program, sim, interval=60, logs=ThreeDays) as service:
                Take(browser, service.url, folder)
        elif url:
            Take(browser, url, folder)
        else:
            with FixtureServer() as fixture:
                Take(browser, fixture.url, folder)
        for line in browser.console:
            print("page:", line)


if __name__ == "__main__":
    Main()
