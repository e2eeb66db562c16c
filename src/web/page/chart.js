// The page's chart: draws one period of the logger's chart (the /api/chart answer) on a canvas.
// Lines per channel for a day or a week (a null value breaks the line), and for a month or a year each
// channel's daily band from low to high, lightly filled, under its daily mean; one channel's band may be
// shown alone (four bands over each other make one muddy area). Every channel has its own colour and its
// own dash pattern, so the chart reads without colour too; the legend shows both.
// Times are shown in the logger's time zone, taken from the period's start (a local midnight there).
"use strict";

(function () {
    // The chart window's channel colours.
    const COLOURS = ["#d62728", "#1f77b4", "#2ca02c", "#ff7f0e"];
    const DASHES = [[], [9, 4], [2, 3], [10, 3, 2, 3]];
    const FONT = '12px system-ui, "IPAGothic", "Noto Sans CJK JP", sans-serif';
    const DAY = 86400;
    // A band's fill: light while all four lie over each other, stronger when one is shown alone.
    const BAND_ALPHA = 0.07;
    const BAND_ALONE_ALPHA = 0.22;

    // The logger's offset from UTC in seconds, from a period start that is a local midnight there.
    function ZoneOffset(from) {
        let offset = (DAY - (((from % DAY) + DAY) % DAY)) % DAY;
        if (offset > 14 * 3600) offset -= DAY;
        return offset;
    }

    // Wall-clock parts of epoch seconds t in the logger's zone.
    function Wall(t, offset) {
        const d = new Date((t + offset) * 1000);
        return {year: d.getUTCFullYear(), month: d.getUTCMonth() + 1, day: d.getUTCDate(),
                hour: d.getUTCHours(), minute: d.getUTCMinutes()};
    }

    function Pad(n) {
        return n < 10 ? "0" + n : String(n);
    }

    // Time ticks over [from, to): the finest step whose labels keep minGap pixels apart.
    function TimeTicks(from, to, width, offset) {
        const span = to - from;
        const steps = [3600, 2 * 3600, 3 * 3600, 6 * 3600, 12 * 3600, DAY, 2 * DAY, 7 * DAY];
        const minGap = 56;
        for (const step of steps) {
            if ((width * step) / span < minGap) continue;
            const ticks = [];
            const first = Math.ceil((from + offset) / step) * step - offset;
            const firstDay = step >= DAY ? Math.ceil((from + offset) / DAY) * DAY - offset : first;
            for (let t = step >= DAY ? firstDay : first; t < to; t += step) {
                const w = Wall(t, offset);
                const label = step < DAY ? Pad(w.hour) + ":" + Pad(w.minute) : w.month + "/" + w.day;
                ticks.push({t: t, label: label});
            }
            return ticks;
        }
        // Months: ticks at each month's first day, every n-th so that labels fit.
        const months = [];
        let w = Wall(from, offset);
        let year = w.year, month = w.month;
        if (w.day !== 1 || w.hour !== 0) month += 1;
        for (;;) {
            if (month > 12) { month = 1; year += 1; }
            const t = Date.UTC(year, month - 1, 1) / 1000 - offset;
            if (t >= to) break;
            months.push({t: t, label: month + "月"});
            month += 1;
        }
        const every = Math.max(1, Math.ceil(months.length / Math.max(1, Math.floor(width / minGap))));
        return months.filter((m, i) => i % every === 0);
    }

    // Value ticks: a round step giving about `count` lines over [low, high].
    function ValueTicks(low, high, count) {
        const raw = (high - low) / Math.max(1, count);
        const base = Math.pow(10, Math.floor(Math.log10(raw)));
        let step = base;
        for (const m of [1, 2, 2.5, 5, 10]) {
            step = m * base;
            if (step >= raw) break;
        }
        const ticks = [];
        for (let v = Math.ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
            ticks.push(Math.round(v / step) * step);
        }
        return {step: step, ticks: ticks};
    }

    function ValueRange(chart) {
        let low = Infinity, high = -Infinity;
        for (const ch of chart.channels) {
            if (chart.bands) {
                for (const d of ch.days || []) {
                    for (let i = 1; i <= 3; i++) {
                        const v = d[i];
                        if (v !== null && v !== undefined) {
                            if (v < low) low = v;
                            if (v > high) high = v;
                        }
                    }
                }
            } else {
                for (const p of ch.points || []) {
                    const v = p[1];
                    if (v !== null && v !== undefined) {
                        if (v < low) low = v;
                        if (v > high) high = v;
                    }
                }
            }
        }
        if (low === Infinity) return null;
        // At least a degree shown, half a degree of room above and below.
        if (high - low < 1) {
            const mid = (high + low) / 2;
            low = mid - 0.5;
            high = mid + 0.5;
        }
        return {low: low - 0.5, high: high + 0.5};
    }

    // A line broken at nulls; a point with no neighbour to join gets a dot.
    // Points that fall on one pixel column are drawn as that column's lowest and highest value (the line
    // looks the same, and a week of minutes costs no more than the canvas is wide).
    function DrawLine(ctx, points, X, Y, valueIndex, dotRadius) {
        const n = points.length;
        ctx.beginPath();
        let open = false;
        let column = NaN, columnX = 0, top = 0, bottom = 0, last = 0, count = 0;
        const flush = () => {
            if (count > 1) {
                ctx.lineTo(columnX, top);
                ctx.lineTo(columnX, bottom);
                ctx.lineTo(columnX, last);
            }
            count = 0;
        };
        for (let i = 0; i < n; i++) {
            const v = points[i][valueIndex];
            if (v === null || v === undefined) {
                flush();
                open = false;
                column = NaN;
                continue;
            }
            const x = X(points[i][0]), y = Y(v);
            const c = Math.floor(x);
            if (open && c === column) {
                if (y < top) top = y;
                if (y > bottom) bottom = y;
                last = y;
                count += 1;
                continue;
            }
            flush();
            if (open) {
                ctx.lineTo(x, y);
            } else {
                ctx.moveTo(x, y);
                open = true;
            }
            column = c;
            columnX = x;
            top = bottom = last = y;
            count = 1;
        }
        flush();
        ctx.stroke();
        for (let i = 0; i < n; i++) {
            const v = points[i][valueIndex];
            if (v === null || v === undefined) continue;
            const before = i > 0 ? points[i - 1][valueIndex] : null;
            const after = i + 1 < n ? points[i + 1][valueIndex] : null;
            if ((before === null || before === undefined) && (after === null || after === undefined)) {
                ctx.beginPath();
                ctx.arc(X(points[i][0]), Y(v), dotRadius, 0, 2 * Math.PI);
                ctx.fill();
            }
        }
    }

    // The daily bands of one channel: each run of days without a gap is one filled shape.
    function DrawBands(ctx, days, X, Y, halfDay) {
        let run = [];
        const flush = () => {
            if (run.length === 0) return;
            ctx.beginPath();
            const single = run.length === 1;
            run.forEach((d, i) => {
                const x = single ? X(d[0] - halfDay) : X(d[0]);
                if (i === 0) ctx.moveTo(x, Y(d[3])); else ctx.lineTo(x, Y(d[3]));
            });
            if (single) ctx.lineTo(X(run[0][0] + halfDay), Y(run[0][3]));
            if (single) ctx.lineTo(X(run[0][0] + halfDay), Y(run[0][1]));
            for (let i = run.length - 1; i >= 0; i--) {
                const x = single ? X(run[i][0] - halfDay) : X(run[i][0]);
                ctx.lineTo(x, Y(run[i][1]));
            }
            ctx.closePath();
            ctx.fill();
            run = [];
        };
        for (const d of days) {
            if (d[1] === null || d[3] === null || d[1] === undefined || d[3] === undefined) flush();
            else run.push(d);
        }
        flush();
    }

    function Alpha(colour, alpha) {
        const n = parseInt(colour.slice(1), 16);
        return "rgba(" + (n >> 16) + "," + ((n >> 8) & 255) + "," + (n & 255) + "," + alpha + ")";
    }

    // Sizes the canvas's backing store to its shown size and the screen's pixel ratio; returns the 2D context
    // in CSS pixels and the size.
    function Prepare(canvas) {
        const ratio = window.devicePixelRatio || 1;
        const width = Math.max(1, canvas.clientWidth), height = Math.max(1, canvas.clientHeight);
        const pw = Math.round(width * ratio), ph = Math.round(height * ratio);
        if (canvas.width !== pw) canvas.width = pw;
        if (canvas.height !== ph) canvas.height = ph;
        const ctx = canvas.getContext("2d");
        ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
        return {ctx: ctx, width: width, height: height};
    }

    // The box [left, top, right, bottom] of text drawn at x, y with the context's font, alignment and baseline:
    // its ink across, its font's line box up and down (what the eye takes as the label's room).
    function TextBox(ctx, text, x, y) {
        const m = ctx.measureText(text);
        return [x - m.actualBoundingBoxLeft, y - m.fontBoundingBoxAscent, x + m.actualBoundingBoxRight,
                y + m.fontBoundingBoxDescent];
    }

    // Draws chart (an /api/chart answer) on canvas. emptyText is written when no channel has a value; band,
    // a channel's index, shows that channel's daily band alone (null: every channel's).
    // Returns what was drawn: points (points or days), bands (the channels whose bands were drawn) and layout
    // (the boxes of the unit and of the value and time labels, in CSS pixels).
    function Draw(canvas, chart, emptyText, band) {
        const {ctx, width, height} = Prepare(canvas);
        const offset = ZoneOffset(chart.from);
        ctx.clearRect(0, 0, width, height);
        ctx.fillStyle = "#fff";
        ctx.fillRect(0, 0, width, height);
        ctx.font = FONT;
        ctx.lineJoin = "round";

        // Room above the plot for the unit, clear of the top value label (which is centred on its line).
        const left = 44, right = 10, top = 30, bottom = 22;
        const layout = {unit: null, values: [], times: []};
        const plotW = Math.max(10, width - left - right), plotH = Math.max(10, height - top - bottom);
        const from = chart.from, to = chart.to;
        const X = (t) => left + ((t - from) / (to - from)) * plotW;

        const range = ValueRange(chart) || {low: 0, high: 30};
        const vt = ValueTicks(range.low, range.high, Math.max(2, Math.floor(plotH / 40)));
        const low = Math.min(range.low, vt.ticks[0] !== undefined ? vt.ticks[0] : range.low);
        const high = Math.max(range.high, vt.ticks.length ? vt.ticks[vt.ticks.length - 1] : range.high);
        const Y = (v) => top + (1 - (v - low) / (high - low)) * plotH;

        // Grid and value axis.
        ctx.strokeStyle = "#e2e2e2";
        ctx.lineWidth = 1;
        ctx.fillStyle = "#333";
        ctx.textAlign = "right";
        ctx.textBaseline = "middle";
        const decimals = vt.step < 1 ? (vt.step < 0.5 ? 2 : 1) : 0;
        for (const v of vt.ticks) {
            const y = Math.round(Y(v)) + 0.5;
            ctx.beginPath();
            ctx.moveTo(left, y);
            ctx.lineTo(left + plotW, y);
            ctx.stroke();
            ctx.fillText(v.toFixed(decimals), left - 5, y);
            layout.values.push(TextBox(ctx, v.toFixed(decimals), left - 5, y));
        }
        // The unit over the value labels' column, above the plot.
        ctx.textBaseline = "top";
        ctx.fillText("℃", left - 5, 4);
        layout.unit = TextBox(ctx, "℃", left - 5, 4);

        // Time axis.
        ctx.textAlign = "center";
        ctx.textBaseline = "top";
        for (const tick of TimeTicks(from, to, plotW, offset)) {
            const x = Math.round(X(tick.t)) + 0.5;
            ctx.beginPath();
            ctx.moveTo(x, top);
            ctx.lineTo(x, top + plotH);
            ctx.stroke();
            const labelX = Math.min(Math.max(x, left + 14), left + plotW - 14);
            ctx.fillText(tick.label, labelX, top + plotH + 5);
            layout.times.push(TextBox(ctx, tick.label, labelX, top + plotH + 5));
        }
        ctx.strokeStyle = "#888";
        ctx.strokeRect(left + 0.5, top + 0.5, plotW, plotH);

        ctx.save();
        ctx.beginPath();
        ctx.rect(left, top, plotW, plotH);
        ctx.clip();
        let drawn = 0;
        const bands = [];
        if (chart.bands) {
            const alone = band !== null && band !== undefined && band < chart.channels.length;
            chart.channels.forEach((ch, i) => {
                if (alone && i !== band) return;
                ctx.fillStyle = Alpha(COLOURS[i % 4], alone ? BAND_ALONE_ALPHA : BAND_ALPHA);
                DrawBands(ctx, ch.days || [], X, Y, DAY / 2);
                bands.push(i);
            });
        }
        chart.channels.forEach((ch, i) => {
            const colour = COLOURS[i % 4];
            ctx.strokeStyle = colour;
            ctx.fillStyle = colour;
            ctx.lineWidth = 1.6;
            ctx.setLineDash(DASHES[i % 4]);
            const points = chart.bands ? ch.days || [] : ch.points || [];
            DrawLine(ctx, points, X, Y, chart.bands ? 2 : 1, 2.5);
            drawn += points.length;
        });
        ctx.restore();
        ctx.setLineDash([]);

        if (!ValueRange(chart) && emptyText) {
            ctx.fillStyle = "#555";
            ctx.textAlign = "center";
            ctx.textBaseline = "middle";
            ctx.fillText(emptyText, left + plotW / 2, top + plotH / 2);
        }
        return {points: drawn, bands: bands, layout: layout};
    }

    // Draws channel i's colour and dash pattern on a small legend canvas; with band, over a strip of its
    // band's fill.
    function DrawSwatch(canvas, i, band) {
        const {ctx, width, height} = Prepare(canvas);
        ctx.clearRect(0, 0, width, height);
        if (band) {
            ctx.fillStyle = Alpha(COLOURS[i % 4], BAND_ALONE_ALPHA);
            ctx.fillRect(0, 0, width, height);
        }
        ctx.strokeStyle = COLOURS[i % 4];
        ctx.lineWidth = 2;
        ctx.setLineDash(DASHES[i % 4]);
        ctx.beginPath();
        ctx.moveTo(0, height / 2);
        ctx.lineTo(width, height / 2);
        ctx.stroke();
    }

    window.VornChart = {Draw: Draw, DrawSwatch: DrawSwatch, ZoneOffset: ZoneOffset, Wall: Wall};
})();
