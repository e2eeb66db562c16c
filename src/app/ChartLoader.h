#pragma once
// Finds the chart's two entry points (chart/ChartModule.h): in the program itself when the chart
// is linked in (its test programs), otherwise in the module vornmeter-chart, loaded on the first
// call and kept for the rest of the run.

#include "chart/ChartModule.h"

#include <QString>
#include <optional>

struct TChartEntries {
    decltype(&VornmeterOpenChartWindow) OpenWindow = nullptr;
    decltype(&VornmeterRunChartCommand) RunCommand = nullptr;
    decltype(&VornmeterSetChartChannelNames) SetChannelNames = nullptr;
};

// The chart's entry points, or nothing with `problem` set to which files were tried and why
// they did not load.
std::optional<TChartEntries> ChartEntries(QString* problem);
