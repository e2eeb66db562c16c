#pragma once
// Reduces a channel's points to what the pixels of a chart can show: in each pixel column, the
// lowest and the highest value in time order. A year of one-minute points thus draws as fast as
// a day. Pure: no window.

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
