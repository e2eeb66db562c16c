// The logger's page: the latest measurement, the link, the output terminal and the instrument's version
// line, pushed by the logger over /api/events, and the chart of a day, week, month or year from /api/chart.
// Everything that comes from the logger is put in with textContent or drawn with fillText: the values
// come from an instrument and may hold any text.
"use strict";

(function () {
    const PERIOD_NAMES = {day: "日", week: "週", month: "月", year: "年"};
    const $ = (id) => document.getElementById(id);

    // What tests and benchmarks read: the last measurement shown and the last chart drawn.
    const hooks = {
        shown: {time: null, written_ms: null, line_lost: false, stale: false, shown_ms: null},
        chartDrawn: {period: null, date: null, points: 0, bands: [], layout: null, drawn_ms: null},
        whenShown: WhenShown,
        whenChartDrawn: WhenChartDrawn,
    };
    window.vornPage = hooks;
    const shownWaiters = [];
    const drawnWaiters = [];

    // band: the channel (its index) whose daily band is shown alone; null: every channel's.
    const chartState = {period: "day", date: null, data: null, loading: 0, request: null, band: null};

    // --- the latest measurement ---

    // When a value was measured, beside it while it is old: the time alone on the day it was measured
    // (the browser's day), else the whole stamp.
    function ValueTime(stamp) {
        const d = new Date();
        const today = d.getFullYear() + "/" + String(d.getMonth() + 1).padStart(2, "0") + "/" +
                      String(d.getDate()).padStart(2, "0");
        return (stamp.startsWith(today + " ") ? stamp.slice(11) : stamp) + " 時点";
    }

    function ShowNow(now) {
        // Values the link no longer refreshes (the instrument lost or waited for, or offline) are old:
        // greyed, each with its time.
        const stale = now.link.state !== "online" && now.time !== null;
        now.channels.forEach((ch, i) => {
            const n = i + 1;
            if (n > 4) return;
            $("ch" + n + "-name").textContent = ch.name;
            const value = $("ch" + n + "-value");
            const item = value.closest(".channel");
            value.textContent = ch.value === null || ch.value === undefined ? "—" : ch.value;
            item.querySelector(".unit").hidden = ch.number === null || ch.number === undefined;
            item.querySelector(".terminal").hidden = !(now.output && now.output.mode && ch.output);
            item.classList.toggle("stale", stale);
            const at = item.querySelector(".at");
            at.textContent = stale ? ValueTime(now.time) : "";
            at.hidden = !stale;
        });
        const time = $("time");
        time.textContent = now.time === null ? "まだ測定していません" : now.time;
        if (now.time) time.dateTime = now.time.replace(/\//g, "-");
        $("stale-note").hidden = !stale;
        // Only a line on disk is written: a measurement the log lost says so.
        $("line-lost").hidden = !(now.time !== null && now.line_lost === true);
        const link = $("link");
        link.textContent = now.link.text;
        link.dataset.state = now.link.state;
        const output = $("output");
        output.hidden = !now.output.mode;
        output.textContent = now.output.on ? "出力 ON" : "出力 OFF";
        output.dataset.on = String(!!now.output.on);
        $("version").textContent = now.version || "—";

        hooks.shown = {time: now.time, written_ms: now.written_ms, line_lost: now.line_lost === true, stale: stale,
                       shown_ms: Date.now()};
        for (let i = shownWaiters.length - 1; i >= 0; i--) {
            if (shownWaiters[i].time === now.time) {
                shownWaiters[i].resolve(hooks.shown);
                shownWaiters.splice(i, 1);
            }
        }
        AppendToChart(now);
    }

    function WhenShown(time) {
        if (hooks.shown.shown_ms !== null && hooks.shown.time === time) return Promise.resolve(hooks.shown);
        return new Promise((resolve) => shownWaiters.push({time: time, resolve: resolve}));
    }

    // --- the live stream ---

    let source = null;
    let reopenTimer = null;

    function Connect() {
        source = new EventSource("/api/events");
        source.addEventListener("now", (event) => {
            $("reconnect").hidden = true;
            let now;
            try {
                now = JSON.parse(event.data);
            } catch (e) {
                console.error("an event that is no JSON:", e);
                return;
            }
            ShowNow(now);
        });
        source.addEventListener("open", () => {
            $("reconnect").hidden = true;
        });
        source.addEventListener("error", () => {
            $("reconnect").hidden = false;
            // The browser reconnects by itself, except after an answer that is no event stream (the logger
            // refusing a stream beyond its limit, a restart in between): then a new stream after a while.
            if (source.readyState === EventSource.CLOSED && reopenTimer === null) {
                reopenTimer = setTimeout(() => {
                    reopenTimer = null;
                    Connect();
                }, 3000);
            }
        });
    }

    // --- the chart ---

    // The logger's stamp "YYYY/MM/DD hh:mm:ss" as epoch seconds, in the zone of the chart's period.
    function StampSeconds(stamp, offset) {
        const m = /^(\d{4})\/(\d{2})\/(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(stamp || "");
        if (!m) return null;
        return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]) / 1000 - offset;
    }

    // A measurement of the period shown (a day or a week, not bands) joins its lines without a new request;
    // one the log lost does not (the chart is the log's).
    function AppendToChart(now) {
        const data = chartState.data;
        if (!data || data.bands || chartState.loading || now.line_lost === true) return;
        const t = StampSeconds(now.time, window.VornChart.ZoneOffset(data.from));
        if (t === null || t < data.from) return;
        if (t >= data.to) {
            // Today's chart went past midnight (or the week's end): the new today's period.
            if (chartState.date === null) LoadChart();
            return;
        }
        let added = false;
        data.channels.forEach((ch, i) => {
            const live = now.channels[i];
            if (!live) return;
            const points = ch.points || (ch.points = []);
            if (points.length && points[points.length - 1][0] >= t) return;
            const number = live.number === undefined ? null : live.number;
            points.push([t, number]);
            added = true;
        });
        if (added) DrawChart();
    }

    function DrawChart() {
        const data = chartState.data;
        if (!data) return;
        const canvas = $("chart");
        const band = data.bands ? chartState.band : null;
        const drawn = window.VornChart.Draw(canvas, data, "この期間の測定値はありません", band);
        const points = drawn.points;
        const names = data.channels.map((ch) => ch.name).join("、");
        const bandText = band !== null && data.channels[band] ? "。" + data.channels[band].name + "の帯だけを表示" : "";
        canvas.setAttribute("aria-label", PERIOD_NAMES[data.period] + "のグラフ " + data.title + "(" + names + ")" +
                                              (points === 0 ? "。測定値はありません" : "") + bandText);
        hooks.chartDrawn = {period: data.period, date: data.date, points: points, bands: drawn.bands,
                            layout: drawn.layout, drawn_ms: Date.now()};
        for (let i = drawnWaiters.length - 1; i >= 0; i--) {
            if (drawnWaiters[i].period === data.period) {
                drawnWaiters[i].resolve(hooks.chartDrawn);
                drawnWaiters.splice(i, 1);
            }
        }
    }

    function WhenChartDrawn(period) {
        if (!chartState.loading && hooks.chartDrawn.period === period) return Promise.resolve(hooks.chartDrawn);
        return new Promise((resolve) => drawnWaiters.push({period: period, resolve: resolve}));
    }

    // The legend: each channel's line; with daily bands each entry is a button that shows that channel's band
    // alone (pressed again, every band), and a note says what a band and its line are.
    function ShowLegend(data) {
        const legend = $("legend");
        legend.replaceChildren();
        const bands = !!data.bands;
        if (chartState.band !== null && !data.channels[chartState.band]) chartState.band = null;
        data.channels.forEach((ch, i) => {
            const item = document.createElement("li");
            const swatch = document.createElement("canvas");
            swatch.setAttribute("aria-hidden", "true");
            const name = document.createElement("span");
            name.textContent = ch.name;
            if (bands) {
                const button = document.createElement("button");
                button.type = "button";
                button.dataset.channel = String(i + 1);
                button.setAttribute("aria-pressed", String(chartState.band === i));
                button.setAttribute("aria-label", ch.name + "の帯だけを表示");
                button.append(swatch, name);
                button.addEventListener("click", () => {
                    chartState.band = chartState.band === i ? null : i;
                    for (const other of legend.querySelectorAll("button")) {
                        other.setAttribute("aria-pressed", String(chartState.band !== null &&
                                                                  other.dataset.channel === String(chartState.band + 1)));
                    }
                    DrawChart();
                });
                item.append(button);
            } else {
                item.append(swatch, name);
            }
            legend.append(item);
            window.VornChart.DrawSwatch(swatch, i, bands);
        });
        $("band-note").hidden = !bands;
    }

    function ShowChartMessage(text) {
        const message = $("chart-message");
        message.textContent = text;
        message.hidden = !text;
    }

    function LoadChart() {
        const period = chartState.period;
        const canvas = $("chart");
        const columns = Math.min(4000, Math.max(100, Math.round(canvas.clientWidth * (window.devicePixelRatio || 1))));
        let url = "/api/chart?period=" + encodeURIComponent(period) + "&columns=" + columns;
        if (chartState.date) url += "&date=" + encodeURIComponent(chartState.date);
        if (chartState.request) chartState.request.abort();
        const request = new AbortController();
        chartState.request = request;
        chartState.loading += 1;
        for (const name of Object.keys(PERIOD_NAMES)) $(name).setAttribute("aria-pressed", String(name === period));
        fetch(url, {signal: request.signal, cache: "no-store"})
            .then((response) => response.json().catch(() => ({})).then((body) => {
                if (!response.ok) {
                    throw new Error(body.error || "HTTP " + response.status);
                }
                return body;
            }))
            .then((data) => {
                chartState.loading -= 1;
                if (chartState.request !== request) return;
                chartState.request = null;
                chartState.data = data;
                $("period-title").textContent = data.title;
                ShowLegend(data);
                ShowChartMessage(data.notes && data.notes.length ? "読めなかったファイル:\n" + data.notes.join("\n") : "");
                DrawChart();
            })
            .catch((error) => {
                chartState.loading -= 1;
                if (error.name === "AbortError") return;
                if (chartState.request === request) chartState.request = null;
                ShowChartMessage("グラフを読み込めませんでした: " + error.message);
            });
    }

    function Start() {
        for (const period of Object.keys(PERIOD_NAMES)) {
            $(period).addEventListener("click", () => {
                // The period around the date shown (or today's, while following today).
                chartState.period = period;
                LoadChart();
            });
        }
        $("prev").addEventListener("click", () => {
            if (!chartState.data) return;
            chartState.date = chartState.data.previous;
            LoadChart();
        });
        $("next").addEventListener("click", () => {
            if (!chartState.data) return;
            chartState.date = chartState.data.next;
            LoadChart();
        });
        // A new width redraws what is there; no new request.
        let width = $("chart").clientWidth;
        new ResizeObserver(() => {
            const now = $("chart").clientWidth;
            if (now !== width) {
                width = now;
                DrawChart();
            }
        }).observe($("chart"));
        // The page's address may name the period to open on: /?period=year&date=2025-06-01.
        const asked = new URLSearchParams(window.location.search);
        if (Object.prototype.hasOwnProperty.call(PERIOD_NAMES, asked.get("period"))) chartState.period = asked.get("period");
        if (/^\d{4}-\d{2}-\d{2}$/.test(asked.get("date") || "")) chartState.date = asked.get("date");
        LoadChart();
        Connect();
        // A page left (another address, a closed tab kept in the back-forward cache) gives its stream
        // back: a browser holds only a few connections to one server, and streams of pages nobody sees
        // would take them from the page that is shown. Coming back opens a new one.
        window.addEventListener("pagehide", () => {
            if (reopenTimer !== null) {
                clearTimeout(reopenTimer);
                reopenTimer = null;
            }
            if (source) source.close();
        });
        window.addEventListener("pageshow", (event) => {
            if (event.persisted) Connect();
        });
    }

    Start();
})();
