#pragma once
// Reduces a channel's points to what the pixels of a chart can show: in each pixel column, the
// lowest and the highest value in time order, or over long ranges each local day's lowest, mean
// and highest value. A year of one-minute points thus draws as fast as a day. Pure: no window.

#include "data/LogReader.h"

#include <vector>

// One sample for the plot: time in seconds since the epoch and a value; a NaN value is a gap
// (no line is drawn across it).
struct TChartSample {
    double Key = 0;
    double Value = 0;
};

// The samples of one channel (0-based) for the time range [fromMSecs, toMSecs] drawn `columns`
// pixels wide: at most two per column and segment, a NaN sample wherever a segment breaks or the
// channel has no value, and the nearest point outside the range on each side, so that the line
// runs to the chart's edges.
std::vector<TChartSample> ReduceForColumns(const std::vector<TLogPoint>& points, int channel, qint64 fromMSecs,
                                           qint64 toMSecs, int columns);

// The samples that no line joins to another: a measurement alone between gaps (the only one of
// its run, or one with no value for the channel on either side). The chart draws them as dots.
std::vector<TChartSample> IsolatedSamples(const std::vector<TChartSample>& samples);

// Whether a visible time range is long enough to draw each channel by days (its daily band from
// lowest to highest value and its daily mean as a line) rather than as its measured line: beyond
// two weeks the lines of the four channels pile up into one band of the channel drawn last,
// while up to two weeks each day's course still shows.
bool DrawsDailyBands(qint64 fromMSecs, qint64 toMSecs);

// One local day of a channel: its middle (seconds since the epoch) and its lowest, mean and
// highest value; all three NaN for a gap (a day without a value for the channel).
struct TDayBand {
    double Key = 0;
    double Low = 0;
    double Mean = 0;
    double High = 0;
};

// The days of one channel (0-based) that hold the time range [fromMSecs, toMSecs), with the
// nearest day that has values on each side, so that the line runs to the chart's edges. Days
// with values follow each other joined; one gap entry stands for any run of days without.
std::vector<TDayBand> DailyBands(const std::vector<TLogPoint>& points, int channel, qint64 fromMSecs, qint64 toMSecs);
