#pragma once
// A chart's days: each local day's points reduced, per channel, to how many values it has, their
// sum, the lowest and the highest. That is all a daily band needs (lowest, mean, highest), and it
// adds up: the days of several files, or of parts of one, merge into the days of all. So a finished
// log's days can be kept (history/DayCache.h) and a year drawn from them without its points. Pure:
// no window, no clock.

#include "data/LogReader.h"
#include "history/ChartReduce.h"

#include <QDate>
#include <array>
#include <limits>
#include <vector>

// One channel on one day. Count 0: no value that day (Low and High then stay at their starts).
struct TChannelDay {
    int Count = 0;
    double Sum = 0;
    double Low = std::numeric_limits<double>::infinity();
    double High = -std::numeric_limits<double>::infinity();
};

// One local day with at least one point: its date, its local start and end (the next day's
// start; milliseconds since the epoch, looked up once as the day is summarized: a local time costs
// more than the rest of a band) and its channels.
struct TDaySummary {
    QDate Day;
    qint64 StartMSecs = 0;
    qint64 EndMSecs = 0;
    std::array<TChannelDay, LogChannels> Channels;
};

// The days of the points stamped within [fromMSecs, toMSecs), in day order, one entry per local
// day that has a point there. The points are in time order (as a reading gives them); each day's
// values are summed in that order. Every channel is summed, or only `channel` (0-based; the
// others' entries stay empty) where one chart line is wanted.
inline constexpr int AllChannels = -1;
std::vector<TDaySummary> SummarizeDays(const std::vector<TLogPoint>& points, qint64 fromMSecs, qint64 toMSecs,
                                       int channel = AllChannels);

// Days of several sources joined: entries of one day merged (counts and sums added, the lowest
// and highest kept), in day order. The sources come in any order, each in day order; a day's
// sums are added in the sources' order.
std::vector<TDaySummary> MergeDays(const std::vector<std::vector<TDaySummary>>& sources);

// The daily bands of one channel (0-based) over the local days [first, last], from days in day
// order (days outside are ignored): one band per day with a value, at the day's middle; one gap
// entry (all NaN) for each run of days without between two with; none before the first day with
// a value nor after the last. As DailyBands gives them for the same points (ChartReduce.h).
std::vector<TDayBand> BandsOfDays(const std::vector<TDaySummary>& days, int channel, const QDate& first,
                                  const QDate& last);
