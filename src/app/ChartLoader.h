#pragma once
// Finds the chart's two entry points (chart/ChartModule.h): in the program itself when the chart
// is linked in (its test programs), otherwise in the module vornmeter-chart, loaded on the first
// call and kept for the rest of the run.

#include "chart/ChartModule.h"

#include <QString>
#include <QStringList>
#include <optional>

struct TChartEntries {
    decltype(&VornmeterOpenChartWindow) OpenWindow = nullptr;
    decltype(&VornmeterRunChartCommand) RunCommand = nullptr;
};

// Where the module is looked for, in this order: beside the program (the build folder, a copy of
// the program), then the installed program's library folder, found from the program's folder
// (bin/ -> lib/.../vornmeter/).
QStringList ChartModuleCandidates(const QString& programFolder);

// The chart's entry points, or nothing with `problem` set to which files were tried and why
// they did not load.
std::optional<TChartEntries> ChartEntries(QString* problem);
