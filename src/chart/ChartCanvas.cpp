/*
 * Keeps the time-ordered measurements of a period and turns the visible part of them into graphs
 * on a plot. SetData and AppendPoint change the points and the period; zooming, panning,
 * thresholds and channel toggles change what is seen of them. These paths meet in Redraw, which
 * reduces the points to columns or days, fills the graphs, fits the value axis and queues the
 * drawing. FRedrawing keeps range changes made here from starting a second reduction. The graphs
 * are found by index, so the order in which the constructor adds them must stay.
 */
#include "chart/ChartCanvas.h"

#include "history/ChartPeriod.h"
#include "history/ChartReduce.h"

#include <algorithm>
#include <qcustomplot.h>

namespace {

constexpr double FallbackLow = 0, FallbackHigh = 30; // the value axis when nothing is shown

QString ChannelName(int channel)
{
    return QStringLiteral("CH%1").arg(channel + 1);
}

QVector<QCPGraphData> GraphData(const std::vector<TChartSample>& samples)
{
    QVector<QCPGraphData> data;
    data.reserve(qsizetype(samples.size()));
    for (const TChartSample& sample : samples)
        data.append(QCPGraphData(sample.Key, sample.Value));
    return data;
}

// One edge of the band, chosen by the member pointer; called for Low and for High with the same
// days, it gives both edges the same keys.
QVector<QCPGraphData> DayData(const std::vector<TDayBand>& days, double TDayBand::*value)
{
    QVector<QCPGraphData> data;
    data.reserve(qsizetype(days.size()));
    for (const TDayBand& day : days)
        data.append(QCPGraphData(day.Key, day.*value));
    return data;
}

// The date-time ticker, with a tick at every local midnight when asked (also across a change
// of the clocks, where a fixed step of 24 hours would slip to 01:00 or 23:00).
class TTimeTicker : public QCPAxisTickerDateTime {
public:
    void SetDayTicks(bool dayTicks) { FDayTicks = dayTicks; }

protected:
    double getTickStep(const QCPRange& range) override
    {
        // A nominal day; with day ticks it only sets how far createTickVector looks beyond the
        // range, while the ticks themselves come from LocalMidnights.
        return FDayTicks ? 86400.0 : QCPAxisTickerDateTime::getTickStep(range);
    }
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override
    {
        if (!FDayTicks)
            return QCPAxisTickerDateTime::createTickVector(tickStep, range);
        // One day beyond each end, as the sub-ticks at the edges need.
        const std::vector<double> midnights = LocalMidnights(range.lower - tickStep, range.upper + tickStep);
        return QVector<double>(midnights.begin(), midnights.end());
    }

private:
    bool FDayTicks = false;
};

} // namespace

// A channel outside the table gets the colour of the nearest end: 7 gives that of the last
// channel, -1 that of the first.
QColor TChartCanvas::ChannelColour(int channel)
{
    static const QColor colours[LogChannels] = {QColor(0xd6, 0x27, 0x28), QColor(0x1f, 0x77, 0xb4),
                                                QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e)};
    return colours[std::clamp(channel, 0, LogChannels - 1)];
}

// The plot must come without graphs: the lines take indices 0 to LogChannels - 1 and the dots the
// next LogChannels, and the other methods count on it. The band edges come last and are reached
// through FBands. As the plot is also the QObject parent, it deletes the canvas with itself.
TChartCanvas::TChartCanvas(QCustomPlot* plot) : QObject(plot), FPlot(plot)
{
    FPlot->setNoAntialiasingOnDrag(true);
    for (int channel = 0; channel < LogChannels; ++channel) {
        QCPGraph* graph = FPlot->addGraph();
        graph->setName(ChannelName(channel));
        graph->setPen(QPen(ChannelColour(channel), 1.5));
        graph->setAdaptiveSampling(false); // the data comes reduced already
    }
    // The measurements no line joins to another, as dots in the channel's colour.
    for (int channel = 0; channel < LogChannels; ++channel) {
        QCPGraph* dots = FPlot->addGraph();
        dots->setName(ChannelName(channel));
        dots->setLineStyle(QCPGraph::lsNone);
        dots->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, ChannelColour(channel), 5));
        dots->setAdaptiveSampling(false);
        // The dots bear the same name as the line; left in, each channel would stand in the legend
        // twice.
        dots->removeFromLegend();
    }
    // Over long ranges each channel's daily band from lowest to highest value, light in its
    // colour, under every line: the lines of all channels stay visible over the bands.
    FPlot->addLayer(QStringLiteral("bands"), FPlot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    for (int channel = 0; channel < LogChannels; ++channel) {
        QColor light = ChannelColour(channel);
        light.setAlpha(50);
        QCPGraph* low = FPlot->addGraph();
        QCPGraph* high = FPlot->addGraph();
        for (QCPGraph* edge : {low, high}) {
            // The layer has to exist by now, which is why it is added before this loop.
            edge->setLayer(QStringLiteral("bands"));
            edge->setPen(Qt::NoPen);
            edge->setAdaptiveSampling(false);
            edge->removeFromLegend();
        }
        // Only the upper edge has a brush: its fill reaches down to the lower edge, and with no
        // pen on either the band shows without an outline.
        high->setBrush(light);
        high->setChannelFillGraph(low);
        FBands[size_t(channel)] = {low, high};
    }
    // The tick origin is the local midnight that began 1970 by today's offset: at UTC+9 it is
    // -32400 s, so steps counted from there meet local midnights and not 09:00.
    auto ticker = QSharedPointer<TTimeTicker>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    // Day and hour steps fall on local midnights and whole local hours.
    ticker->setTickOrigin(-double(QDateTime::currentDateTime().offsetFromUtc()));
    FPlot->xAxis->setTicker(ticker);
    FPlot->yAxis->setLabel(QStringLiteral("℃"));
    // The legend in a row of its own under the plot, where it hides no measurement.
    FPlot->legend->setVisible(true);
    FPlot->axisRect()->insetLayout()->take(FPlot->legend);
    FPlot->axisRect()->insetLayout()->simplify();
    // Columns first puts the entries side by side in a single row.
    FPlot->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    FPlot->legend->setBorderPen(Qt::NoPen);
    const int legendRow = FPlot->plotLayout()->rowCount(); // under a heading the caller may have put
    FPlot->plotLayout()->addElement(legendRow, 0, FPlot->legend);
    // The factor must be above zero; one this small leaves the spare height to the plot and the
    // legend row close to its minimum.
    FPlot->plotLayout()->setRowStretchFactor(legendRow, 0.001);
    FPlot->legend->setMargins(QMargins(0, 0, 0, 4));

    auto thresholdLine = [this] {
        auto* line = new QCPItemStraightLine(FPlot);
        line->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        line->setVisible(false);
        return line;
    };
    FUpperLine = thresholdLine();
    FLowerLine = thresholdLine();
    // Each line's label at the left end, above the line, in the window's words.
    auto thresholdLabel = [this] {
        auto* label = new QCPItemText(FPlot);
        // Across, the position is a share of the axis rect, so the label stays at the left edge
        // through zoom and pan; upwards it is a value, so it moves with its line.
        label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        label->position->setTypeY(QCPItemPosition::ptPlotCoords);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        label->setColor(Qt::darkGray);
        label->setVisible(false);
        return label;
    };
    FUpperLabel = thresholdLabel();
    FLowerLabel = thresholdLabel();
    auto centredText = [this](double y) {
        auto* text = new QCPItemText(FPlot);
        text->position->setType(QCPItemPosition::ptAxisRectRatio);
        text->position->setCoords(0.5, y);
        text->setPositionAlignment(Qt::AlignCenter);
        text->setVisible(false);
        return text;
    };
    FEmpty = centredText(0.5);
    FEmpty->setText(QStringLiteral("この期間の測定値はありません"));
    FNote = centredText(0.1);

    // A zoom or a pan by the user shows another range: reduce anew for it.
    connect(FPlot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        // ResetZoom and ZoomTo set the range with the flag up and then redraw themselves; without
        // this check one change would reduce the points twice.
        if (!FRedrawing)
            Redraw();
    });
}

// The points must be in ascending time: their extent is read from the first and the last, and
// PointNear searches them by halves.
void TChartCanvas::SetData(std::vector<TLogPoint> points, qint64 fromMSecs, qint64 toMSecs)
{
    FPoints = std::move(points);
    // Both zero means the whole log. With points at 5000 and 9000 the period is 5000 to 9000; with
    // none it is 0 to 3600000, so that the axis never gets an empty range.
    FOpenEnded = fromMSecs == 0 && toMSecs == 0;
    if (FOpenEnded) {
        FFrom = FPoints.empty() ? 0 : FPoints.front().Time;
        FTo = FPoints.empty() ? 0 : FPoints.back().Time;
        if (FTo <= FFrom)
            FTo = FFrom + 3600 * 1000; // a single point: an hour around it
    } else {
        FFrom = fromMSecs;
        FTo = toMSecs;
    }
    ResetZoom();
}

bool TChartCanvas::AppendPoint(const TLogPoint& point)
{
    // A point with the same time as the last one is taken. The end of a fixed period is exclusive:
    // with FTo at 10000, 9999 fits and 10000 is refused.
    if ((!FPoints.empty() && point.Time < FPoints.back().Time) || point.Time < FFrom
        || (!FOpenEnded && point.Time >= FTo))
        return false;
    // Asked before FTo moves; afterwards a view of the old period would no longer count as whole
    // and would stop following the log.
    const bool wholeShown = ShowsWholePeriod();
    FPoints.push_back(point);
    // Nothing comes before the first point, so it has to open a segment whatever the caller set.
    if (FPoints.size() == 1)
        FPoints.back().NewSegment = true;
    MarkGapBreaks(FPoints, GapRecheckFrom(FPoints.size() - 1));
    // With the end at 10000, a point at 12000 moves it to 13000; one at 12500 then lies inside and
    // is only redrawn. In a zoomed view the period still grows, but the visible range stays where
    // the user put it.
    if (FOpenEnded && point.Time >= FTo) {
        FTo = point.Time + 1000; // everything: the period grows with the log
        if (wholeShown) {
            ResetZoom();
            return true;
        }
    }
    Redraw();
    return true;
}

// Looks at the time axis only: a view wider than the period counts as whole, and a zoomed value
// range doesn't matter. The division is the one ResetZoom uses, so the range set there compares
// equal.
bool TChartCanvas::ShowsWholePeriod() const
{
    const QCPRange range = FPlot->xAxis->range();
    return range.lower <= double(FFrom) / 1000.0 && range.upper >= double(FTo) / 1000.0;
}

const std::vector<TLogPoint>& TChartCanvas::Points() const
{
    return FPoints;
}

void TChartCanvas::SetChannelNames(const TChannelNames& names)
{
    // The channel's line (in the legend) and its dots, graphs 0..3 and 4..7.
    for (int channel = 0; channel < LogChannels; ++channel) {
        // Label counts the channels from 1, the graphs count from 0.
        FPlot->graph(channel)->setName(names.Label(channel + 1));
        FPlot->graph(LogChannels + channel)->setName(names.Label(channel + 1));
    }
    FPlot->replot();
}

void TChartCanvas::SetThresholds(std::optional<TChartThresholds> thresholds)
{
    FThresholds = thresholds;
    for (QCPAbstractItem* item :
         std::initializer_list<QCPAbstractItem*>{FUpperLine, FLowerLine, FUpperLabel, FLowerLabel})
        item->setVisible(thresholds.has_value());
    if (thresholds) {
        // The number is written in its short form: 25.0 gives "25 度以上", 25.5 gives "25.5 度以上".
        FUpperLabel->setText(QStringLiteral("%1 度以上").arg(thresholds->Upper));
        FUpperLabel->position->setCoords(0.005, thresholds->Upper);
        FLowerLabel->setText(QStringLiteral("%1 度以下").arg(thresholds->Lower));
        FLowerLabel->position->setCoords(0.005, thresholds->Lower);
        // The item runs on endlessly through its two points, so keys 0 and 1 serve for whatever
        // time range is shown.
        FUpperLine->point1->setCoords(0, thresholds->Upper);
        FUpperLine->point2->setCoords(1, thresholds->Upper);
        FLowerLine->point1->setCoords(0, thresholds->Lower);
        FLowerLine->point2->setCoords(1, thresholds->Lower);
    }
    // More than a replot: the fitted value axis takes in the thresholds and must be worked out
    // again.
    Redraw();
}

void TChartCanvas::SetNote(const QString& note)
{
    FNoteText = note;
    FNote->setText(note);
    FNote->setVisible(!note.isEmpty());
    // The note takes precedence over the text for an empty period, so that one is decided anew
    // whenever the note changes.
    UpdateEmptyNote();
    FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartCanvas::ResetZoom()
{
    FValueZoom.reset();
    // The axis signals only a range that differs. Holding the slot off and calling Redraw outright
    // gives one reduction in either case, also when new points come for an unchanged period.
    FRedrawing = true;
    FPlot->xAxis->setRange(double(FFrom) / 1000.0, double(FTo) / 1000.0);
    FRedrawing = false;
    Redraw();
}

void TChartCanvas::ZoomTo(double fromSeconds, double toSeconds, double low, double high)
{
    // Set before Redraw, whose UpdateYRange would otherwise fit the values to the measurements.
    FValueZoom = ValueZoomRange(low, high);
    FRedrawing = true;
    FPlot->xAxis->setRange(fromSeconds, toSeconds);
    FRedrawing = false;
    Redraw();
}

void TChartCanvas::Redraw()
{
    FRedrawing = true;
    const QCPRange range = FPlot->xAxis->range();
    // Before the plot is first laid out the axis rect may have no width; the widget's own width
    // stands in, and at least one column is asked for.
    const int columns = std::max(1, FPlot->axisRect()->width() > 0 ? FPlot->axisRect()->width() : FPlot->width());
    const auto from = static_cast<qint64>(range.lower * 1000.0);
    const auto to = static_cast<qint64>(range.upper * 1000.0);
    const bool byDays = DrawsDailyBands(from, to);
    for (int channel = 0; channel < LogChannels; ++channel) {
        std::vector<TChartSample> samples;
        const auto [low, high] = FBands[size_t(channel)];
        if (byDays) {
            // The day's mean as the channel's line, over its band from lowest to highest.
            const std::vector<TDayBand> days = DailyBands(FPoints, channel, from, to);
            for (const TDayBand& day : days)
                samples.push_back({day.Key, day.Mean});
            low->data()->set(DayData(days, &TDayBand::Low), true);
            high->data()->set(DayData(days, &TDayBand::High), true);
        } else {
            samples = ReduceForColumns(FPoints, channel, from, to, columns);
            // Bands left from a longer range would still be drawn, and UpdateYRange would count
            // them in.
            low->data()->clear();
            high->data()->clear();
        }
        // The true promises ascending keys, which lets the plot skip sorting; the samples must
        // keep the order of the points.
        FPlot->graph(channel)->data()->set(GraphData(samples), true);
        // Picked from the samples just drawn, not from the points, so the dots fit the line as it
        // is shown, daily means included.
        FPlot->graph(LogChannels + channel)->data()->set(GraphData(IsolatedSamples(samples)), true);
    }
    if (auto ticker = FPlot->xAxis->ticker().dynamicCast<TTimeTicker>()) {
        const TTimeAxis axis = TimeAxisFor(range.lower, range.upper);
        ticker->setDateTimeFormat(axis.Format);
        ticker->SetDayTicks(axis.DayTicks);
    }
    // Only after the loop, because the fit reads the data the graphs have just been given.
    UpdateYRange();
    UpdateEmptyNote();
    FRedrawing = false;
    FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartCanvas::UpdateYRange()
{
    if (FValueZoom) {
        FPlot->yAxis->setRange(FValueZoom->first, FValueZoom->second);
        return;
    }
    // Starts inverted, so the first value sets both ends, and a range still inverted at the end
    // tells that nothing was found.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int channel = 0; channel < LogChannels; ++channel) {
        if (!ChannelVisible(channel))
            continue;
        for (QCPGraph* graph : {FPlot->graph(channel), FBands[size_t(channel)].first, FBands[size_t(channel)].second})
            for (const QCPGraphData& d : *graph->data()) {
                // NaN makes a gap in a line and is no value to fit to.
                if (std::isnan(d.value))
                    continue;
                low = std::min(low, d.value);
                high = std::max(high, d.value);
            }
    }
    if (FThresholds) {
        // Both thresholds go into both ends, so the fit holds even if Upper is the smaller one.
        low = std::min({low, FThresholds->Lower, FThresholds->Upper});
        high = std::max({high, FThresholds->Lower, FThresholds->Upper});
    }
    if (!(low <= high)) {
        low = FallbackLow;
        high = FallbackHigh;
    }
    // Values from 20 to 24 give 5 % = 0.2, so 0.5 applies and the axis runs from 19.5 to 24.5. The
    // minimum also gives a flat line some height. The fallback 0 to 30 becomes -1.5 to 31.5.
    const double margin = std::max(0.5, (high - low) * 0.05);
    FPlot->yAxis->setRange(low - margin, high + margin);
}

void TChartCanvas::UpdateEmptyNote()
{
    // Depends on the whole period: zooming into a gap between measurements does not bring up the
    // text.
    FEmpty->setVisible(FPoints.empty() && FNoteText.isEmpty());
}

// The visibility of the channel's line is the state ChannelVisible reads; dots and bands are set
// to follow it. The legend entry stays, in grey, and the redraw fits the values to the channels
// still shown. channel counts from 0 and must be below LogChannels.
void TChartCanvas::ToggleChannel(int channel)
{
    QCPGraph* graph = FPlot->graph(channel);
    graph->setVisible(!graph->visible());
    FPlot->graph(LogChannels + channel)->setVisible(graph->visible());
    FBands[size_t(channel)].first->setVisible(graph->visible());
    FBands[size_t(channel)].second->setVisible(graph->visible());
    if (QCPPlottableLegendItem* item = FPlot->legend->itemWithPlottable(graph))
        item->setTextColor(graph->visible() ? Qt::black : Qt::gray);
    Redraw();
}

bool TChartCanvas::ChannelVisible(int channel) const
{
    return FPlot->graph(channel)->visible();
}

// The pointer leads into FPoints and holds only until the next SetData or AppendPoint.
const TLogPoint* TChartCanvas::PointNear(double key) const
{
    if (FPoints.empty())
        return nullptr;
    const auto t = static_cast<qint64>(key * 1000.0);
    auto it = std::lower_bound(FPoints.begin(), FPoints.end(), t,
                               [](const TLogPoint& p, qint64 time) { return p.Time < time; });
    if (it == FPoints.end())
        return &FPoints.back();
    // With points at 1000 and 2000 ms, 1.4 s is 400 from the earlier and 600 from the later, so
    // the earlier is taken; at 1.5 s the tie goes to the later.
    if (it != FPoints.begin() && t - std::prev(it)->Time < it->Time - t)
        --it;
    return &*it;
}

QStringList TChartCanvas::ThresholdLabels() const
{
    // The hidden labels keep their last text, so the thresholds decide and not the labels.
    if (!FThresholds)
        return {};
    return {FUpperLabel->text(), FLowerLabel->text()};
}
