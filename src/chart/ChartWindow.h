#pragma once
// The chart window "Vorn meter Graph": the measurement logs of a period as one line per channel.
//
// Non-modal. A period chooser (day, week, month, year, everything) with previous and next,
// today by default; the wheel zooms the time axis, a drag pans, a drag with Shift zooms into the
// dragged range (the heading then names the range shown), a double click (or the whole-period button) shows the whole period again; the
// pointer shows a cross-hair with the time and the values of the nearest measurement; a click
// on the legend hides or shows a channel. Readings run on a worker thread with a progress bar,
// and choosing another period cancels the one under way. New lines of the program's log appear
// as they are written (the log file is watched), so a measurement shows at once.

#include "chart/ChartCanvas.h"
#include "history/ChartPeriod.h"

#include <QFutureWatcher>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QCustomPlot;
class QCPItemStraightLine;
class QCPItemText;
class QFileSystemWatcher;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TChartWindow : public QWidget {
public:
    // logFolder: where the daily logs are; liveLog: the log the running program appends to
    // (watched for new lines); thresholds: the two thresholds while automatic switching is on,
    // nothing otherwise (asked again every second).
    TChartWindow(QString logFolder, QString liveLog, std::function<std::optional<TChartThresholds>()> thresholds);
    ~TChartWindow() override;

    // Shows the period of the given kind holding `day`, or steps to the one before or after.
    void ShowPeriod(const TChartPeriod& period);
    void StepPeriod(int steps);
    const TChartPeriod& Period() const noexcept { return FPeriod; }
    // The channels' names, in the legend and the values under the cursor ("CH1".. without names).
    void SetChannelNames(const TChannelNames& names);
    bool Loading() const noexcept { return FLoadGeneration != FShownGeneration; }

    // Saves the chart as shown at its size; the empty text on success, else why not (Japanese,
    // as the window's other texts).
    QString SaveTo(const QString& file);

    QCustomPlot* Plot() const noexcept { return FPlot; }
    TChartCanvas& Canvas() noexcept { return *FCanvas; }
    // Reads the lines added to the live log since the last look (the watcher calls it).
    void ReadLiveLog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void StartLoad();
    void LoadFinished(quint64 generation);
    void ShowCursor(const QPointF& position);
    void UpdateTitle();
    void UpdateThresholds();
    void SaveClick();
    void WatchLiveLog();
    void RestartLiveParser();

    QString FLogFolder;
    QString FLiveLog;
    std::function<std::optional<TChartThresholds>()> FThresholds;
    std::optional<TChartThresholds> FShownThresholds;
    TChannelNames FChannelNames;
    TChartPeriod FPeriod;

    QComboBox* FKind = nullptr;
    QPushButton* FPrevious = nullptr;
    QPushButton* FNext = nullptr;
    QPushButton* FToday = nullptr;
    QPushButton* FWhole = nullptr;
    QPushButton* FSave = nullptr;
    QLabel* FTitle = nullptr;
    QLabel* FStatus = nullptr;
    QProgressBar* FProgress = nullptr;
    QCustomPlot* FPlot = nullptr;
    TChartCanvas* FCanvas = nullptr;
    QCPItemStraightLine* FCursorLine = nullptr;
    QCPItemText* FCursorText = nullptr;
    QTimer* FThresholdTimer = nullptr;

    // The reading under way: its cancel flag and its result.
    std::shared_ptr<std::atomic<bool>> FCancel;
    QFutureWatcher<TLogData>* FLoad = nullptr;
    quint64 FLoadGeneration = 0;  // the newest reading started
    quint64 FShownGeneration = 0; // the reading whose points are shown

    // Following the live log.
    QFileSystemWatcher* FWatcher = nullptr;
    qint64 FLiveOffset = 0;
    std::vector<TLogPoint> FLivePoints; // parsed, not yet handed to the canvas
    TLocalTimes FLiveTimes;             // goes on from the reading's last stamp (clock changes)
    std::unique_ptr<TLogParser> FLiveParser;
};

// Opens the chart window (deleted when closed), its channels named by names.
TChartWindow* OpenChartWindow(const QString& logFolder, const QString& liveLog,
                              std::function<std::optional<TChartThresholds>()> thresholds,
                              const TChannelNames& names = {});
