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
        shown: {time: null, written_ms: null, shown_ms: null},
        chartDrawn: {period: null, date: null, points: 0, drawn_ms: null},
        whenShown: WhenShown,
        whenChartDrawn: WhenChartDrawn,
    };
    window.vornPage = hooks;
    const shownWaiters = [];
    const drawnWaiters = [];

    const chartState = {period: "day", date: null, data: null, loading: 0, request: null};

    // --- the latest measurement ---

    function ShowNow(now) {
        now.channels.forEach((ch, i) => {
            const n = i + 1;
            if (n > 4) return;
            $("ch" + n + "-name").textContent = ch.name;
            const value = $("ch" + n + "-value");
            const item = value.closest(".channel");
            value.textContent = ch.value === null || ch.value === undefined ? "—" : ch.value;
            item.querySelector(".unit").hidden = ch.number === null || ch.number === undefined;
            item.querySelector(".terminal").hidden = !(now.output && now.output.mode && ch.output);
        });
        const time = $("time");
        time.textContent = now.time === null ? "まだ測定していません" : now.time;
        if (now.time) time.dateTime = now.time.replace(/\//g, "-");
        const link = $("link");
        link.textContent = now.link.text;
        link.dataset.state = now.link.state;
        const output = $("output");
        output.hidden = !now.output.mode;
        output.textContent = now.output.on ? "出力 ON" : "出力 OFF";
        output.dataset.on = String(!!now.output.on);
        $("version").textContent = now.version || "—";

        hooks.shown = {time: now.time, written_ms: now.written_ms, shown_ms: Date.now()};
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

    // A measurement of the period shown (a day or a week, not bands) joins its lines without a new request.
    function AppendToChart(now) {
        const data = chartState.data;
        if (!data || data.bands || chartState.loading) return;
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
        const points = window.VornChart.Draw(canvas, data, "この期間の測定値はありません");
        const names = data.channels.map((ch) => ch.name).join("、");
        canvas.setAttribute("aria-label", PERIOD_NAMES[data.period] + "のグラフ " + data.title + "(" + names + ")" +
                                              (points === 0 ? "。測定値はありません" : ""));
        hooks.chartDrawn = {period: data.period, date: data.date, points: points, drawn_ms: Date.now()};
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

    function ShowLegend(data) {
        const legend = $("legend");
        legend.replaceChildren();
        data.channels.forEach((ch, i) => {
            const item = document.createElement("li");
            const swatch = document.createElement("canvas");
            swatch.setAttribute("aria-hidden", "true");
            const name = document.createElement("span");
            name.textContent = ch.name;
            item.append(swatch, name);
            legend.append(item);
            window.VornChart.DrawSwatch(swatch, i);
        });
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
