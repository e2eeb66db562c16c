#include "chart/ChartModule.h"

#include "chart/ChartCommand.h"
#include "chart/ChartWindow.h"

QWidget* VornmeterOpenChartWindow(const QString& logFolder, const QString& liveLog,
                                  std::function<std::optional<TChartThresholds>()> thresholds,
                                  const TChannelNames& names)
{
    return OpenChartWindow(logFolder, liveLog, std::move(thresholds), names);
}

void VornmeterSetChartChannelNames(QWidget* chartWindow, const TChannelNames& names)
{
    if (auto* window = dynamic_cast<TChartWindow*>(chartWindow))
        window->SetChannelNames(names);
}

int VornmeterRunChartCommand(const TChartRequest& request)
{
    return RunChartCommand(request);
}
