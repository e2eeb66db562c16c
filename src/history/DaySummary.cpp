#include "history/DaySummary.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

namespace {

void Add(TChannelDay& day, double value)
{
    ++day.Count;
    day.Sum += value;
    day.Low = std::min(day.Low, value);
    day.High = std::max(day.High, value);
}

void Merge(TChannelDay& into, const TChannelDay& more)
{
    into.Count += more.Count;
    into.Sum += more.Sum;
    into.Low = std::min(into.Low, more.Low);
    into.High = std::max(into.High, more.High);
}

} // namespace

std::vector<TDaySummary> SummarizeDays(const std::vector<TLogPoint>& points, qint64 fromMSecs, qint64 toMSecs,
                                       int channel)
{
    const int firstChannel = channel == AllChannels ? 0 : channel;
    const int endChannel = channel == AllChannels ? LogChannels : channel + 1;
    std::vector<TDaySummary> days;
    auto it = std::lower_bound(points.begin(), points.end(), fromMSecs,
                               [](const TLogPoint& p, qint64 t) { return p.Time < t; });
    // A day's start and end are looked up once per day, not per point (a local time costs more
    // than adding a value).
    qint64 dayEnd = std::numeric_limits<qint64>::min();
    for (; it != points.end() && it->Time < toMSecs; ++it) {
        if (days.empty() || it->Time >= dayEnd) {
            const QDate day = QDateTime::fromMSecsSinceEpoch(it->Time).date();
            const bool next = !days.empty() && days.back().Day.addDays(1) == day;
            const qint64 start = next ? dayEnd : DayStartMSecs(day);
            dayEnd = DayStartMSecs(day.addDays(1));
            days.push_back({day, start, dayEnd, {}});
        }
        TDaySummary& day = days.back();
        for (int c = firstChannel; c < endChannel; ++c)
            if (it->HasValue(c))
                Add(day.Channels[size_t(c)], double(it->Values[size_t(c)]));
    }
    return days;
}

std::vector<TDaySummary> MergeDays(const std::vector<std::vector<TDaySummary>>& sources)
{
    std::vector<TDaySummary> all;
    size_t total = 0;
    for (const auto& source : sources)
        total += source.size();
    all.reserve(total);
    for (const auto& source : sources)
        all.insert(all.end(), source.begin(), source.end());
    // Stable: a day's entries stay in the sources' order, so its sums are added in that order.
    std::stable_sort(all.begin(), all.end(), [](const TDaySummary& a, const TDaySummary& b) { return a.Day < b.Day; });
    std::vector<TDaySummary> merged;
    merged.reserve(all.size());
    for (const TDaySummary& day : all) {
        if (merged.empty() || merged.back().Day != day.Day) {
            merged.push_back(day);
            continue;
        }
        for (size_t c = 0; c < size_t(LogChannels); ++c)
            Merge(merged.back().Channels[c], day.Channels[c]);
    }
    return merged;
}

std::vector<TDayBand> BandsOfDays(const std::vector<TDaySummary>& days, int channel, const QDate& first,
                                  const QDate& last)
{
    std::vector<TDayBand> bands;
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const size_t c = static_cast<size_t>(channel);
    auto it = std::lower_bound(days.begin(), days.end(), first,
                               [](const TDaySummary& d, const QDate& day) { return d.Day < day; });
    auto middle = [](qint64 start, qint64 end) { return double(start + end) / 2000.0; };
    const TDaySummary* lastBand = nullptr; // the day of the last band
    for (; it != days.end() && it->Day <= last; ++it) {
        const TChannelDay& day = it->Channels[c];
        if (day.Count == 0)
            continue;
        // Days without a value since the last band: one gap, at the first of them.
        if (lastBand && it->Day > lastBand->Day.addDays(1))
            bands.push_back({middle(lastBand->EndMSecs, DayStartMSecs(lastBand->Day.addDays(2))), NaN, NaN, NaN});
        bands.push_back({middle(it->StartMSecs, it->EndMSecs), day.Low, day.Sum / day.Count, day.High});
        lastBand = &*it;
    }
    return bands;
}
