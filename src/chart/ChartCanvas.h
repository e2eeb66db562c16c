#pragma once
// Draws measurements on a QCustomPlot: one line per channel in its own colour (a measurement that
// no line joins to another as a dot); over ranges longer than two weeks each channel's daily mean
// as its line over a light band from its daily lowest to highest value; a legend under the plot,
// a time axis in local time, gaps where the measurements break off, the two thresholds as
// horizontal lines, and a note when the period has no measurements. Shared by the chart window
// and the chart command. Each drawing reduces the points to the pixel columns or days of the
// visible time range (ChartReduce), so a year draws about as fast as a day.

#include "data/ChannelNames.h"
#include "data/LogReader.h"

#include <QObject>
#include <QString>
#include <array>
#include <optional>
#include <utility>

class QCustomPlot;
class QCPGraph;
class QCPItemStraightLine;
class QCPItemText;

// The two thresholds of the automatic switching, in degrees.
struct TChartThresholds {
    double Upper = 0;
    double Lower = 0;
};

class TChartCanvas : public QObject {
public:
    // Prepares the plot (axes, legend, layers); the plot belongs to the caller.
    explicit TChartCanvas(QCustomPlot* plot);

    // The points to show and the period they belong to, in milliseconds since the epoch
    // ([fromMSecs, toMSecs), or the points' own extent when both are 0). Shows the whole period.
    void SetData(std::vector<TLogPoint> points, qint64 fromMSecs, qint64 toMSecs);
    // Adds a point after the last one (a new measurement), with the reader's gap rule; returns
    // false when it is older than the last point or lies outside the period. The whole period
    // (SetData with 0, 0) grows with its new points, and stays shown whole if it was.
    bool AppendPoint(const TLogPoint& point);
    const std::vector<TLogPoint>& Points() const;

    // Horizontal lines at the thresholds, each labelled with its value, or none.
    void SetThresholds(std::optional<TChartThresholds> thresholds);
    // The channels' names in the legend (their labels: "CH1".. without names); replots.
    void SetChannelNames(const TChannelNames& names);
    // A text over the plot (progress of a reading), or none when empty.
    void SetNote(const QString& note);

    void ResetZoom(); // the whole period, the values fitted to the measurements again
    // Shows a time range and a value range (a dragged rectangle); the value range widened to
    // a readable span, and kept until the zoom is reset.
    void ZoomTo(double fromSeconds, double toSeconds, double low, double high);
    // Whether the whole period is shown (no zoom into part of it).
    bool ShowsWholePeriod() const;
    void Redraw(); // reduce for the visible range and the plot's width, and replot
    void ToggleChannel(int channel);
    bool ChannelVisible(int channel) const;
    bool ThresholdsShown() const noexcept { return FThresholds.has_value(); }
    // The threshold lines' labels as shown (empty when none).
    QStringList ThresholdLabels() const;

    // The channel colours, CH1 to CH4.
    static QColor ChannelColour(int channel);

    // The nearest point to a time (seconds since the epoch), if any.
    const TLogPoint* PointNear(double key) const;

private:
    void UpdateYRange();
    void UpdateEmptyNote();

    QCustomPlot* FPlot;
    std::vector<TLogPoint> FPoints; // the period's points and those added since
    qint64 FFrom = 0, FTo = 0;
    bool FOpenEnded = false; // the whole log: no end to the period
    std::optional<TChartThresholds> FThresholds;
    std::optional<std::pair<double, double>> FValueZoom; // a zoomed value range, else fitted
    // Each channel's lower and upper edge of its daily band (empty when lines are drawn).
    std::array<std::pair<QCPGraph*, QCPGraph*>, LogChannels> FBands{};
    QCPItemStraightLine* FUpperLine = nullptr;
    QCPItemStraightLine* FLowerLine = nullptr;
    QCPItemText* FUpperLabel = nullptr; // "25 度以上", as the window's field and label say
    QCPItemText* FLowerLabel = nullptr;
    QCPItemText* FNote = nullptr;
    QCPItemText* FEmpty = nullptr;
    QString FNoteText;
    bool FRedrawing = false;
};
