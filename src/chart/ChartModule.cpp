#include "chart/ChartModule.h"

#include "chart/ChartCommand.h"
#include "chart/ChartWindow.h"

QWidget* VornmeterOpenChartWindow(const QString& logFolder, const QString& liveLog,
                                  std::function<std::optional<TChartThresholds>()> thresholds)
{
    return OpenChartWindow(logFolder, liveLog, std::move(thresholds));
}

int VornmeterRunChartCommand(const TChartRequest& request)
{
    return RunChartCommand(request);
}
