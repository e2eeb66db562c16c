// Draws the same two charts with each chart library, timed inside the page with performance.now():
// (a) a year of daily bands: 365 days x 4 channels of low, mean, high;
// (b) a week of one-minute points: 10080 x 4 channels, with gaps (null = no line across).
// Each draw builds the chart from scratch into a 1280x400 area and ends with a pixel read back from every
// canvas, so that the time includes the canvas work the browser might otherwise defer.
"use strict";

const WIDTH = 1280, HEIGHT = 400;
const COLOURS = ["#d62728", "#1f77b4", "#2ca02c", "#ff7f0e"];
const DASHES = [[], [9, 4], [2, 3], [10, 3, 2, 3]];
const START = 1767193200;  // 2026-01-01 00:00 in Japan
const NAMES = ["温室", "外気", "CH3", "CH4"];

function Temperature(c, t) {
    const day = 2 * Math.PI * ((t + 9 * 3600) % 86400) / 86400;
    const year = 2 * Math.PI * (t - START) / (365 * 86400);
    return Math.round((18 + 3 * c - 6 * Math.cos(year) + (1.5 + c) * Math.sin(day - 2.2) +
                       0.3 * Math.sin(t / 997)) * 10) / 10;
}

// The charts' data as the page gets it from /api/chart.
function ChartData(kind) {
    if (kind === "year") {
        const channels = NAMES.map((name, c) => {
            const days = [];
            for (let d = 0; d < 365; d++) {
                const mid = START + d * 86400 + 43200;
                if (d % 40 === 17) { days.push([mid, null, null, null]); continue; }
                let low = Infinity, high = -Infinity, sum = 0;
                for (let h = 0; h < 24; h++) {
                    const v = Temperature(c, mid - 43200 + h * 3600);
                    low = Math.min(low, v); high = Math.max(high, v); sum += v;
                }
                days.push([mid, low, Math.round(sum / 2.4) / 10, high]);
            }
            return {channel: c + 1, name: name, days: days};
        });
        return {period: "year", from: START, to: START + 365 * 86400, bands: true, channels: channels};
    }
    const from = START + 160 * 86400;
    const channels = NAMES.map((name, c) => {
        const points = [];
        for (let i = 0; i < 10080; i++) {
            const t = from + i * 60;
            // Off for 40 minutes twice a day, and CH4 every other hour: gaps.
            const gap = (i % 720) < 40 || (c === 3 && (i % 120) >= 90);
            points.push([t, gap ? null : Temperature(c, t)]);
        }
        return {channel: c + 1, name: name, points: points};
    });
    return {period: "week", from: from, to: from + 7 * 86400, bands: false, channels: channels};
}

function Flush(area) {
    for (const canvas of area.querySelectorAll("canvas")) {
        canvas.getContext("2d").getImageData(0, 0, 1, 1);
    }
}

// Each library: prepare(chart) turns the page's data into the library's (not timed: the page would do it
// once per answer), draw(area, prepared) returns a promise of the drawn chart, destroy(drawn).
const LIBS = {
    own: {
        prepare: (chart) => chart,
        draw: (area, chart) => {
            const canvas = document.createElement("canvas");
            area.append(canvas);
            window.VornChart.Draw(canvas, chart, "");
            return Promise.resolve(canvas);
        },
        destroy: (canvas) => canvas.remove(),
    },
    dygraphs: {
        prepare: (chart) => {
            const rows = [];
            if (chart.bands) {
                const n = chart.channels[0].days.length;
                for (let i = 0; i < n; i++) {
                    const row = [new Date(chart.channels[0].days[i][0] * 1000)];
                    for (const ch of chart.channels) {
                        const d = ch.days[i];
                        row.push(d[2] === null ? null : [d[1], d[2], d[3]]);
                    }
                    rows.push(row);
                }
            } else {
                const n = chart.channels[0].points.length;
                for (let i = 0; i < n; i++) {
                    const row = [new Date(chart.channels[0].points[i][0] * 1000)];
                    for (const ch of chart.channels) row.push(ch.points[i][1]);
                    rows.push(row);
                }
            }
            const series = {};
            chart.channels.forEach((ch, i) => { series[ch.name] = {strokePattern: DASHES[i].length ? DASHES[i] : null}; });
            return {rows: rows, options: {
                width: WIDTH, height: HEIGHT, labels: ["time"].concat(chart.channels.map((ch) => ch.name)),
                colors: COLOURS, customBars: chart.bands, fillAlpha: 0.14, series: series, legend: "always",
                ylabel: "℃", connectSeparatedPoints: false,
            }};
        },
        draw: (area, p) => Promise.resolve(new Dygraph(area, p.rows, p.options)),
        destroy: (g) => g.destroy(),
    },
    uplot: {
        prepare: (chart) => {
            const data = [];
            const series = [{}];
            const bands = [];
            if (chart.bands) {
                data.push(chart.channels[0].days.map((d) => d[0]));
                chart.channels.forEach((ch, i) => {
                    const base = series.length;
                    data.push(ch.days.map((d) => d[1]), ch.days.map((d) => d[2]), ch.days.map((d) => d[3]));
                    series.push({label: ch.name + " 最低", stroke: "transparent", width: 0, show: true},
                                {label: ch.name, stroke: COLOURS[i], dash: DASHES[i], width: 1.6},
                                {label: ch.name + " 最高", stroke: "transparent", width: 0, show: true});
                    bands.push({series: [base + 2, base], fill: COLOURS[i] + "24"});
                });
            } else {
                data.push(chart.channels[0].points.map((p) => p[0]));
                chart.channels.forEach((ch, i) => {
                    data.push(ch.points.map((p) => p[1]));
                    series.push({label: ch.name, stroke: COLOURS[i], dash: DASHES[i], width: 1.6});
                });
            }
            return {data: data, options: {width: WIDTH, height: HEIGHT, series: series, bands: bands,
                                          axes: [{}, {label: "℃"}]}};
        },
        draw: (area, p) => new Promise((resolve) => {
            const options = Object.assign({}, p.options, {hooks: {draw: [(u) => resolve(u)]}});
            new uPlot(options, p.data, area);
        }),
        destroy: (u) => u.destroy(),
    },
};

// Loads a library's script: fetched first (not timed), then parsed and run as an inline script.
async function Load(url) {
    const text = await (await fetch(url)).text();
    const script = document.createElement("script");
    script.textContent = text;
    const t0 = performance.now();
    document.head.append(script);
    return performance.now() - t0;
}

let kept = null;  // the last chart drawn and its data stay, for the heap figure
let keptData = null;

async function Run(lib, kind, draws) {
    const impl = LIBS[lib];
    const prepared = impl.prepare(ChartData(kind));
    keptData = prepared;
    const area = document.getElementById("plot");
    const times = [];
    for (let i = 0; i < draws; i++) {
        if (kept) { impl.destroy(kept); kept = null; }
        area.replaceChildren();
        const t0 = performance.now();
        kept = await impl.draw(area, prepared);
        Flush(area);
        times.push(performance.now() - t0);
    }
    const sorted = times.slice().sort((a, b) => a - b);
    return {times: times, median: sorted[Math.floor(sorted.length / 2)]};
}

window.bench = {Load: Load, Run: Run};
