#!/usr/bin/python3
"""The page in headless chromium against the real program: vornmeter --headless in a folder of its own, its
instrument the simulated one (vorn-sim), the page on 127.0.0.1 at a free port.

    test_page_browser.py --program build/src/vornmeter --sim build/sim/vorn-sim [unittest options]

Each case starts what it needs and stops it, also on failure. Waits are for events: the page's hooks
(vornPage.whenShown, whenChartDrawn), a change in the page's document (a MutationObserver), the program's
standard error lines. Status 77 (skipped) only when chromium is missing.
"""

import argparse
import datetime
import json
import os
import sys
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

import cdp  # noqa: E402
from cdp import WHEN  # noqa: E402
from vorn_service import Service, WriteLastYear, WriteLogs  # noqa: E402

PROGRAM = None
SIM = None
WAIT = 30  # seconds: the bound of every wait for an event


SCRIPTED = "18.2,24.9,-3.5,31.0"  # apart from the simulator's own values


def When(browser, predicate, timeout=WAIT):
    try:
        return browser.evaluate(WHEN % predicate, timeout=timeout)
    except TimeoutError as e:
        raise AssertionError("the page never came to %s (%s); page said: %s"
                             % (predicate, e, browser.console)) from None


def Text(browser, selector):
    return browser.evaluate("document.querySelector(%s).textContent" % json.dumps(selector))


def Stale(browser):
    """Whether each channel's value is shown as old (greyed, its time beside it)."""
    return browser.evaluate("[1,2,3,4].map(n => { const item = document.querySelector('[data-channel=\"' + n + '\"]');"
                            " return item.classList.contains('stale') && !item.querySelector('.at').hidden; })")


def ValueColours(browser):
    """Each channel's value's colour as drawn."""
    return browser.evaluate("[1,2,3,4].map(n => getComputedStyle(document.getElementById('ch' + n + '-value')).color)")


def Overlap(a, b):
    """Whether boxes [left, top, right, bottom] a and b share any area."""
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def GetJson(url):
    with urllib.request.urlopen(url, timeout=WAIT) as response:
        return json.load(response)


class PageTest(unittest.TestCase):
    """Starts the program (with its instrument) and chromium for one case; both end with the case."""

    def Start(self, **options):
        service = Service(PROGRAM, SIM, **options)
        self.addCleanup(service.close)
        return service

    def Open(self, service, width=1280, height=800, mobile=False, period="day", date=None):
        """The page in a new chromium, once its first measurement is shown and the period's chart (today's day
        unless said) drawn."""
        browser = cdp.Browser()
        self.addCleanup(browser.close)
        browser.set_viewport(width, height, mobile=mobile)
        query = "?period=%s&date=%s" % (period, date.isoformat()) if date else ""
        browser.navigate(service.url + query)
        When(browser, "window.vornPage && vornPage.shown.time !== null")
        browser.evaluate("vornPage.whenChartDrawn(%s)" % json.dumps(period), timeout=WAIT)
        return browser


class LiveValuesTest(PageTest):
    def test_shows_the_instruments_values_link_and_version(self):
        # The line scripted for every TEMP there is before the first measurement; Interval=60: no second one.
        service = self.Start(interval=60, sim_args=["--temps", ";".join([SCRIPTED] * 4)])
        browser = self.Open(service)
        now = GetJson(service.url + "api/now")
        table = [("#ch1-value", "18.2"), ("#ch2-value", "24.9"), ("#ch3-value", "-3.5"), ("#ch4-value", "31.0"),
                 ("#link", "オンライン"), ("#time", now["time"]), ("#version", now["version"])]
        for selector, want in table:
            with self.subTest(selector):
                self.assertEqual(Text(browser, selector), want)
        self.assertIn("VORN-TM 1 FW 1.08", Text(browser, "#version"))
        self.assertEqual(browser.evaluate("document.getElementById('link').dataset.state"), "online")
        # The page's stamp is the log's own line.
        with open(service.log_file(), encoding="ascii", newline="") as f:
            self.assertIn(now["time"] + "," + SCRIPTED + "\r\n", f.read())
        self.assertEqual([line for line in browser.console if "exception" in line or "error" in line], [])

    def test_a_pulled_adapter_shows_waiting_and_its_return_the_new_measurement(self):
        service = self.Start(interval=60)
        browser = self.Open(service)
        first = browser.evaluate("vornPage.shown")
        drawn = browser.evaluate("vornPage.chartDrawn.points")
        browser.evaluate("window.vornSameDocument = true")

        online_colour = ValueColours(browser)[0]
        self.assertEqual(Stale(browser), [False] * 4)
        self.assertTrue(browser.evaluate("document.getElementById('stale-note').hidden"))

        service.pull_adapter()
        When(browser, "document.getElementById('link').dataset.state === 'lost'")
        link = Text(browser, "#link")
        self.assertIn("接続が切れました", link)
        self.assertIn("機器を待っています", link)
        self.assertEqual(Text(browser, "#time"), first["time"], "no measurement while the adapter is away")
        # The old values stay, greyed, each with its time; a note says they are old.
        self.assertEqual(Stale(browser), [True] * 4)
        for channel, colour in enumerate(ValueColours(browser), start=1):
            with self.subTest(channel=channel):
                self.assertNotEqual(colour, online_colour, "CH%d's old value drawn as a current one" % channel)
                self.assertEqual(Text(browser, "[data-channel=\"%d\"] .at" % channel),
                                 first["time"][11:] + " 時点")
        self.assertFalse(browser.evaluate("document.getElementById('stale-note').hidden"))
        self.assertIn("古い値", Text(browser, "#stale-note"))

        # The log's stamps have one-second resolution: the measurement at the return is to show a new stamp.
        fraction = time.time() % 1
        if datetime.datetime.now().strftime("%Y/%m/%d %H:%M:%S") == first["time"]:
            time.sleep(1.001 - fraction)
        mark = service.lines_so_far()
        service.return_adapter()
        service.wait_line("に再接続しました", start=mark)
        try:
            When(browser, "document.getElementById('link').dataset.state === 'online' && "
                          "vornPage.shown.written_ms > %d" % first["written_ms"])
        except AssertionError as e:
            now = GetJson(service.url + "api/now")
            raise AssertionError("%s\n/api/now: %s at %s; the page: %s" % (
                e, now["time"], now["link"]["state"], browser.evaluate("vornPage.shown"))) from None
        self.assertEqual(Text(browser, "#link"), "オンライン")
        self.assertEqual(Stale(browser), [False] * 4, "new values shown as old")
        self.assertEqual(ValueColours(browser), [online_colour] * 4)
        self.assertTrue(browser.evaluate("document.getElementById('stale-note').hidden"))
        shown = browser.evaluate("vornPage.shown")
        self.assertNotEqual(shown["time"], first["time"])
        self.assertEqual(Text(browser, "#time"), shown["time"])
        self.assertGreater(browser.evaluate("vornPage.chartDrawn.points"), drawn, "the day's chart took the point")
        self.assertTrue(browser.evaluate("window.vornSameDocument === true"), "shown without reloading the page")


class LostLineTest(PageTest):
    def test_a_measurement_the_log_lost_is_shown_lost_and_never_written(self):
        # The day's log is a folder: every line's write fails, for real.
        def DayLogAFolder(folder):
            os.mkdir(os.path.join(folder, "vorn%s.csv" % datetime.date.today().strftime("%y%m%d")))

        service = self.Start(interval=60, sim_args=["--temps", ";".join([SCRIPTED] * 4)], logs=DayLogAFolder)
        browser = self.Open(service)
        now = GetJson(service.url + "api/now")
        self.assertIsNotNone(now["time"])
        self.assertIsNone(now["written_ms"], "a line that never reached the disk called written")
        self.assertIs(now["line_lost"], True)
        shown = browser.evaluate("vornPage.shown")
        self.assertEqual((shown["written_ms"], shown["line_lost"]), (None, True))
        # The values are shown, and that their line is lost.
        self.assertEqual(Text(browser, "#ch1-value"), "18.2")
        self.assertFalse(browser.evaluate("document.getElementById('line-lost').hidden"))
        self.assertIn("ログに書き込めませんでした", Text(browser, "#line-lost"))
        # The day's chart is the log's: no point of a lost line.
        self.assertEqual(browser.evaluate("vornPage.chartDrawn.points"), 0)

    def test_a_line_on_disk_says_nothing_is_lost(self):
        service = self.Start(interval=60)
        browser = self.Open(service)
        self.assertIs(GetJson(service.url + "api/now")["line_lost"], False)
        self.assertIsNotNone(browser.evaluate("vornPage.shown.written_ms"))
        self.assertTrue(browser.evaluate("document.getElementById('line-lost').hidden"))


class HostileInstrumentTest(PageTest):
    def test_markup_from_the_instrument_is_shown_as_text(self):
        values = ["<script>window.vornHit=1</script>", "<img src=x onerror=window.vornHit=2>", "22.0", "23.0"]
        line = ",".join(values)
        service = self.Start(interval=60, sim_args=["--temps", ";".join([line] * 4)])
        browser = self.Open(service)
        scripts = browser.evaluate("document.scripts.length")
        for channel, value in enumerate(values, start=1):
            with self.subTest(channel=channel):
                self.assertEqual(Text(browser, "#ch%d-value" % channel), value)
                self.assertEqual(browser.evaluate("document.getElementById('ch%d-value').childElementCount"
                                                  % channel), 0)
        self.assertEqual(browser.evaluate("document.querySelectorAll('.channels script, .channels img').length"), 0)
        self.assertEqual(browser.evaluate("document.scripts.length"), scripts)
        self.assertEqual(scripts, 2, "the page's own chart.js and page.js")
        self.assertTrue(browser.evaluate("window.vornHit === undefined"), "a script from the instrument ran")
        # No number: no unit after it.
        self.assertTrue(browser.evaluate("document.querySelector('[data-channel=\"1\"] .unit').hidden"))


class YearChartTest(PageTest):
    def test_a_year_of_logs_is_charted_from_daily_bands(self):
        first = {}
        service = self.Start(interval=60, logs=lambda folder: first.setdefault("day", WriteLastYear(folder)))
        year = first["day"].year
        days = 366 if (year % 4 == 0 and year % 100 != 0) or year % 400 == 0 else 365

        chart = GetJson(service.url + "api/chart?period=year&date=%d-06-15" % year)
        self.assertTrue(chart["bands"])
        self.assertEqual(chart["notes"], [])
        for channel in chart["channels"]:
            with self.subTest(channel=channel["channel"]):
                self.assertEqual(len(channel["days"]), days)
                t, low, mean, high = channel["days"][100]
                self.assertLess(low, mean)
                self.assertLess(mean, high)

        browser = self.Open(service)
        browser.evaluate("document.getElementById('year').click(); vornPage.whenChartDrawn('year')", timeout=WAIT)
        browser.evaluate("document.getElementById('prev').click(); vornPage.whenChartDrawn('year')", timeout=WAIT)
        drawn = browser.evaluate("vornPage.chartDrawn")
        self.assertEqual(Text(browser, "#period-title"), str(year))
        self.assertTrue(drawn["date"].startswith(str(year)), drawn)
        # Drawn from the bands: a day per point and channel, not the year's hourly lines.
        self.assertEqual(drawn["points"], 4 * days)


class ChartLayoutTest(PageTest):
    def test_the_unit_keeps_clear_of_the_value_labels(self):
        # One value a channel, close together: the axis steps in fractions, its labels as wide as they get.
        service = self.Start(interval=60, sim_args=["--temps", ";".join(["21.3,21.4,21.6,21.7"] * 4)])
        for width, height, mobile in [(1280, 800, False), (390, 844, True)]:
            with self.subTest(width=width):
                browser = self.Open(service, width, height, mobile)
                When(browser, "vornPage.chartDrawn.points > 0")
                layout = browser.evaluate("vornPage.chartDrawn.layout")
                canvas = browser.evaluate("(() => { const c = document.getElementById('chart');"
                                          " return [c.clientWidth, c.clientHeight]; })()")
                self.assertGreater(len(layout["values"]), 1)
                for box in [layout["unit"]] + layout["values"] + layout["times"]:
                    self.assertGreaterEqual(box[0], 0, box)
                    self.assertGreaterEqual(box[1], 0, box)
                    self.assertLessEqual(box[2], canvas[0], box)
                    self.assertLessEqual(box[3], canvas[1], box)
                for label in layout["values"]:
                    self.assertFalse(Overlap(layout["unit"], label),
                                     "the unit %s is drawn over a value label %s" % (layout["unit"], label))
                browser.close()


class MonthBandsTest(PageTest):
    def test_the_bands_are_explained_and_one_channels_band_is_shown_alone(self):
        # Most of last month, hourly: each channel's band over each day.
        first = (datetime.date.today().replace(day=1) - datetime.timedelta(days=1)).replace(day=1)
        service = self.Start(interval=60, logs=lambda folder: WriteLogs(
            folder, first, first + datetime.timedelta(days=20), step_minutes=60))
        browser = self.Open(service, period="month", date=first)
        self.assertEqual(browser.evaluate("vornPage.chartDrawn.date"), first.isoformat())
        self.assertEqual(browser.evaluate("vornPage.chartDrawn.bands"), [0, 1, 2, 3])
        # The legend says what a band is.
        self.assertFalse(browser.evaluate("document.getElementById('band-note').hidden"))
        note = Text(browser, "#band-note")
        for words in ["帯", "最低", "最高", "平均"]:
            self.assertIn(words, note)
        buttons = "document.querySelectorAll('#legend button')"
        self.assertEqual(browser.evaluate(buttons + ".length"), 4)

        def Press(channel):
            browser.evaluate("document.querySelector('#legend button[data-channel=\"%d\"]').click()" % channel)
            return (browser.evaluate("vornPage.chartDrawn.bands"),
                    browser.evaluate("Array.from(%s).map(b => b.getAttribute('aria-pressed'))" % buttons))

        # Pressing an entry shows its band alone; another one's instead; the same again, all of them.
        table = [(2, [1], ["false", "true", "false", "false"]),
                 (4, [3], ["false", "false", "false", "true"]),
                 (4, [0, 1, 2, 3], ["false"] * 4)]
        for channel, bands, pressed in table:
            with self.subTest(channel=channel, bands=bands):
                self.assertEqual(Press(channel), (bands, pressed))
        names = browser.evaluate("Array.from(%s).map(b => b.getAttribute('aria-label'))" % buttons)
        self.assertEqual(names, ["CH%dの帯だけを表示" % n for n in range(1, 5)])

        # A day's chart has no bands: its legend is no button, and says nothing of bands.
        browser.evaluate("document.getElementById('day').click(); vornPage.whenChartDrawn('day')", timeout=WAIT)
        self.assertEqual(browser.evaluate(buttons + ".length"), 0)
        self.assertTrue(browser.evaluate("document.getElementById('band-note').hidden"))


class WidthTest(PageTest):
    def test_no_horizontal_scroll_and_the_values_in_view(self):
        service = self.Start(interval=60, sim_args=["--temps", ";".join([SCRIPTED] * 4)])
        for width, height, mobile in [(390, 844, True), (1280, 800, False)]:
            with self.subTest(width=width):
                browser = self.Open(service, width, height, mobile)
                self.assertLessEqual(browser.evaluate("document.documentElement.scrollWidth"), width)
                self.assertEqual(browser.evaluate("window.innerWidth"), width)
                boxes = browser.evaluate(
                    "[1,2,3,4].map(n => { const r = document.getElementById('ch' + n + '-value')"
                    ".getBoundingClientRect(); return [r.left, r.right, r.width, r.height]; })")
                for channel, (left, right, w, h) in enumerate(boxes, start=1):
                    self.assertGreater(w, 0, "CH%d's value has no size" % channel)
                    self.assertGreater(h, 0, "CH%d's value has no size" % channel)
                    self.assertGreaterEqual(left, 0, "CH%d's value left of the screen" % channel)
                    self.assertLessEqual(right, width, "CH%d's value right of the screen" % channel)
                self.assertEqual(Text(browser, "#ch4-value"), "31.0")
                browser.close()


def Main():
    global PROGRAM, SIM
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built vornmeter")
    parser.add_argument("--sim", required=True, help="the built vorn-sim")
    arguments, rest = parser.parse_known_args()
    PROGRAM, SIM = os.path.abspath(arguments.program), os.path.abspath(arguments.sim)
    if not os.path.exists(cdp.CHROMIUM):
        print("skipped: %s is missing (Debian's chromium)" % cdp.CHROMIUM)
        sys.exit(77)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    Main()
