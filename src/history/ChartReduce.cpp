#include "history/ChartReduce.h"

#include "history/DaySummary.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>

std::vector<TChartSample> ReduceForColumns(const std::vector<TLogPoint>& points, int channel, qint64 fromMSecs,
                                           qint64 toMSecs, int columns)
{
    std::vector<TChartSample> samples;
    if (points.empty() || columns <= 0 || toMSecs <= fromMSecs)
        return samples;
    const size_t c = static_cast<size_t>(channel);
    auto earlier = [](const TLogPoint& p, qint64 t) { return p.Time < t; };
    // One point before the range and one after it, when there are such.
    auto first = std::lower_bound(points.begin(), points.end(), fromMSecs, earlier);
    if (first != points.begin())
        --first;
    auto last = std::upper_bound(points.begin(), points.end(), toMSecs,
                                 [](qint64 t, const TLogPoint& p) { return t < p.Time; });
    if (last != points.end())
        ++last;

    const double span = double(toMSecs - fromMSecs);
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    auto columnOf = [&](qint64 t) {
        return static_cast<long long>(std::floor(double(t - fromMSecs) / span * columns));
    };
    auto sample = [&](const TLogPoint& p) { return TChartSample{double(p.Time) / 1000.0, double(p.Values[c])}; };

    // The open bucket: the points of one column within one segment.
    const TLogPoint* low = nullptr;
    const TLogPoint* high = nullptr;
    long long bucket = std::numeric_limits<long long>::min();
    auto flush = [&] {
        if (!low)
            return;
        const TLogPoint* a = low->Time <= high->Time ? low : high;
        const TLogPoint* b = a == low ? high : low;
        samples.push_back(sample(*a));
        if (b != a)
            samples.push_back(sample(*b));
        low = high = nullptr;
    };
    auto gap = [&](qint64 t) {
        flush();
        if (!samples.empty() && !std::isnan(samples.back().Value))
            samples.push_back({double(t) / 1000.0, NaN});
    };
    for (auto it = first; it != last; ++it) {
        const TLogPoint& p = *it;
        if (p.Breaks() || !p.HasValue(channel)) {
            gap(p.Time);
            if (!p.HasValue(channel))
                continue;
        }
        const long long column = columnOf(p.Time);
        if (column != bucket) {
            flush();
            bucket = column;
        }
        if (!low || p.Values[c] < low->Values[c])
            low = &p;
        if (!high || p.Values[c] > high->Values[c])
            high = &p;
    }
    flush();
    return samples;
}

std::vector<TChartSample> IsolatedSamples(const std::vector<TChartSample>& samples)
{
    std::vector<TChartSample> isolated;
    auto gapAt = [&](size_t i) { return i >= samples.size() || std::isnan(samples[i].Value); };
    for (size_t i = 0; i < samples.size(); ++i)
        if (!gapAt(i) && (i == 0 || gapAt(i - 1)) && gapAt(i + 1))
            isolated.push_back(samples[i]);
    return isolated;
}

bool DrawsDailyBands(qint64 fromMSecs, qint64 toMSecs)
{
    constexpr qint64 TwoWeeks = 14LL * 24 * 3600 * 1000;
    return toMSecs - fromMSecs > TwoWeeks;
}

std::vector<TDayBand> DailyBands(const std::vector<TLogPoint>& points, int channel, qint64 fromMSecs, qint64 toMSecs)
{
    std::vector<TDayBand> days;
    if (points.empty() || toMSecs <= fromMSecs)
        return days;
    auto dayOf = [](qint64 t) { return QDateTime::fromMSecsSinceEpoch(t).date(); };
    auto at = [&](qint64 t) {
        return std::lower_bound(points.begin(), points.end(), t,
                                [](const TLogPoint& p, qint64 time) { return p.Time < time; });
    };
    // The first and the last day to look at: those of the range, widened to the nearest day
    // with a value on each side.
    QDate first = dayOf(fromMSecs);
    QDate last = dayOf(toMSecs - 1);
    for (auto it = at(DayStartMSecs(first)); it != points.begin();) {
        --it;
        if (it->HasValue(channel)) {
            first = dayOf(it->Time);
            break;
        }
    }
    for (auto it = at(DayStartMSecs(last.addDays(1))); it != points.end(); ++it)
        if (it->HasValue(channel)) {
            last = dayOf(it->Time);
            break;
        }

    return BandsOfDays(SummarizeDays(points, DayStartMSecs(first), DayStartMSecs(last.addDays(1)), channel), channel,
                       first, last);
}
