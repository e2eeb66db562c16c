#pragma once
// The chart as a module of its own, vornmeter-chart: the plotting library (and Qt's printing
// support under it) is loaded only when a chart is first shown or drawn, so a logger that never
// shows one does not carry it. The module's two entry points wrap the chart's own two; their
// names have C linkage so that the program finds them by name (app/ChartLoader.h). The module
// takes everything else (the error box, the log reader, ...) from the program that loads it.

#include "chart/ChartCanvas.h"
#include "chart/ChartCommand.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

extern "C" {
// OpenChartWindow (chart/ChartWindow.h): the chart window, deleted when closed.
QWidget* VornmeterOpenChartWindow(const QString& logFolder, const QString& liveLog,
                                  std::function<std::optional<TChartThresholds>()> thresholds,
                                  const TChannelNames& names);
// TChartWindow::SetChannelNames on a window VornmeterOpenChartWindow gave.
void VornmeterSetChartChannelNames(QWidget* chartWindow, const TChannelNames& names);
// RunChartCommand (chart/ChartCommand.h): its status.
int VornmeterRunChartCommand(const TChartRequest& request);
}
