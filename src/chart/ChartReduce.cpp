#include "chart/ChartReduce.h"

#include <algorithm>
#include <limits>

std::vector<TChartSample> ReduceForColumns(const std::vector<TLogPoint>& points, int channel, qint64 fromMSecs,
                                           qint64 toMSecs, int columns)
{
    std::vector<TChartSample> samples;
    if (points.empty() || columns <= 0 || toMSecs <= fromMSecs)
        return samples;
    const size_t c = static_cast<size_t>(channel);
    auto earlier = [](const TLogPoint& p, qint64 t) { return p.FTime < t; };
    // One point before the range and one after it, when there are such.
    auto first = std::lower_bound(points.begin(), points.end(), fromMSecs, earlier);
    if (first != points.begin())
        --first;
    auto last = std::upper_bound(points.begin(), points.end(), toMSecs,
                                 [](qint64 t, const TLogPoint& p) { return t < p.FTime; });
    if (last != points.end())
        ++last;

    const double span = double(toMSecs - fromMSecs);
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    auto columnOf = [&](qint64 t) {
        return static_cast<long long>(std::floor(double(t - fromMSecs) / span * columns));
    };
    auto sample = [&](const TLogPoint& p) { return TChartSample{double(p.FTime) / 1000.0, double(p.FValues[c])}; };

    // The open bucket: the points of one column within one segment.
    const TLogPoint* low = nullptr;
    const TLogPoint* high = nullptr;
    long long bucket = std::numeric_limits<long long>::min();
    auto flush = [&] {
        if (!low)
            return;
        const TLogPoint* a = low->FTime <= high->FTime ? low : high;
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
        if (p.FNewSegment || !p.HasValue(channel)) {
            gap(p.FTime);
            if (!p.HasValue(channel))
                continue;
        }
        const long long column = columnOf(p.FTime);
        if (column != bucket) {
            flush();
            bucket = column;
        }
        if (!low || p.FValues[c] < low->FValues[c])
            low = &p;
        if (!high || p.FValues[c] > high->FValues[c])
            high = &p;
    }
    flush();
    return samples;
}
