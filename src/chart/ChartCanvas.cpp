#include "chart/ChartCanvas.h"

#include "chart/ChartPeriod.h"
#include "chart/ChartReduce.h"

#include <algorithm>
#include <qcustomplot.h>

namespace {

constexpr double FallbackLow = 0, FallbackHigh = 30; // the value axis when nothing is shown

QString ChannelName(int channel)
{
    return QStringLiteral("CH%1").arg(channel + 1);
}

} // namespace

QColor TChartCanvas::ChannelColour(int channel)
{
    static const QColor colours[LogChannels] = {QColor(0xd6, 0x27, 0x28), QColor(0x1f, 0x77, 0xb4),
                                                QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e)};
    return colours[std::clamp(channel, 0, LogChannels - 1)];
}

TChartCanvas::TChartCanvas(QCustomPlot* plot) : QObject(plot), FPlot(plot)
{
    FPlot->setNoAntialiasingOnDrag(true);
    for (int channel = 0; channel < LogChannels; ++channel) {
        QCPGraph* graph = FPlot->addGraph();
        graph->setName(ChannelName(channel));
        graph->setPen(QPen(ChannelColour(channel), 1.5));
        graph->setAdaptiveSampling(false); // the data comes reduced already
    }
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeSpec(Qt::LocalTime);
    // Day and hour steps fall on local midnights and whole local hours.
    ticker->setTickOrigin(-double(QDateTime::currentDateTime().offsetFromUtc()));
    FPlot->xAxis->setTicker(ticker);
    FPlot->yAxis->setLabel(QStringLiteral("℃"));
    FPlot->legend->setVisible(true);
    FPlot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

    auto thresholdLine = [this] {
        auto* line = new QCPItemStraightLine(FPlot);
        line->setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        line->setVisible(false);
        return line;
    };
    FUpperLine = thresholdLine();
    FLowerLine = thresholdLine();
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
        if (!FRedrawing)
            Redraw();
    });
}

void TChartCanvas::SetData(std::vector<TLogPoint> points, qint64 fromMSecs, qint64 toMSecs)
{
    FPoints = std::move(points);
    if (fromMSecs == 0 && toMSecs == 0) {
        FFrom = FPoints.empty() ? 0 : FPoints.front().FTime;
        FTo = FPoints.empty() ? 0 : FPoints.back().FTime;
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
    if ((!FPoints.empty() && point.FTime < FPoints.back().FTime) || point.FTime < FFrom || point.FTime >= FTo)
        return false;
    FPoints.push_back(point);
    // The reader's rule for gaps (MarkGapBreaks), with the two spacings before the new point
    // only: a gap more than GapFactor times the longer of them starts a new segment.
    const size_t n = FPoints.size();
    if (n == 1) {
        FPoints.back().FNewSegment = true;
    } else {
        std::optional<qint64> around;
        for (size_t i = n - 2; i >= 1 && i + 4 > n && !FPoints[i].FNewSegment; --i)
            around = std::max(around.value_or(0), FPoints[i].FTime - FPoints[i - 1].FTime);
        const qint64 gap = FPoints[n - 1].FTime - FPoints[n - 2].FTime;
        if (around && double(gap) > GapFactor * double(*around))
            FPoints.back().FNewSegment = true;
    }
    Redraw();
    return true;
}

const std::vector<TLogPoint>& TChartCanvas::Points() const
{
    return FPoints;
}

void TChartCanvas::SetThresholds(std::optional<TChartThresholds> thresholds)
{
    FThresholds = thresholds;
    FUpperLine->setVisible(thresholds.has_value());
    FLowerLine->setVisible(thresholds.has_value());
    if (thresholds) {
        FUpperLine->point1->setCoords(0, thresholds->Upper);
        FUpperLine->point2->setCoords(1, thresholds->Upper);
        FLowerLine->point1->setCoords(0, thresholds->Lower);
        FLowerLine->point2->setCoords(1, thresholds->Lower);
    }
    Redraw();
}

void TChartCanvas::SetNote(const QString& note)
{
    FNoteText = note;
    FNote->setText(note);
    FNote->setVisible(!note.isEmpty());
    UpdateEmptyNote();
    FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartCanvas::ResetZoom()
{
    FRedrawing = true;
    FPlot->xAxis->setRange(double(FFrom) / 1000.0, double(FTo) / 1000.0);
    FRedrawing = false;
    Redraw();
}

void TChartCanvas::Redraw()
{
    FRedrawing = true;
    const QCPRange range = FPlot->xAxis->range();
    const int columns = std::max(1, FPlot->axisRect()->width() > 0 ? FPlot->axisRect()->width() : FPlot->width());
    const auto from = static_cast<qint64>(range.lower * 1000.0);
    const auto to = static_cast<qint64>(range.upper * 1000.0);
    for (int channel = 0; channel < LogChannels; ++channel) {
        const std::vector<TChartSample> samples = ReduceForColumns(FPoints, channel, from, to, columns);
        QVector<QCPGraphData> data;
        data.reserve(qsizetype(samples.size()));
        for (const TChartSample& sample : samples)
            data.append(QCPGraphData(sample.Key, sample.Value));
        FPlot->graph(channel)->data()->set(data, true);
    }
    auto ticker = FPlot->xAxis->ticker().dynamicCast<QCPAxisTickerDateTime>();
    if (ticker)
        ticker->setDateTimeFormat(TimeAxisFormat(range.size()));
    UpdateYRange();
    UpdateEmptyNote();
    FRedrawing = false;
    FPlot->replot(QCustomPlot::rpQueuedReplot);
}

void TChartCanvas::UpdateYRange()
{
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (int channel = 0; channel < LogChannels; ++channel) {
        if (!ChannelVisible(channel))
            continue;
        for (const QCPGraphData& d : *FPlot->graph(channel)->data()) {
            if (std::isnan(d.value))
                continue;
            low = std::min(low, d.value);
            high = std::max(high, d.value);
        }
    }
    if (FThresholds) {
        low = std::min({low, FThresholds->Lower, FThresholds->Upper});
        high = std::max({high, FThresholds->Lower, FThresholds->Upper});
    }
    if (!(low <= high)) {
        low = FallbackLow;
        high = FallbackHigh;
    }
    const double margin = std::max(0.5, (high - low) * 0.05);
    FPlot->yAxis->setRange(low - margin, high + margin);
}

void TChartCanvas::UpdateEmptyNote()
{
    FEmpty->setVisible(FPoints.empty() && FNoteText.isEmpty());
}

void TChartCanvas::ToggleChannel(int channel)
{
    QCPGraph* graph = FPlot->graph(channel);
    graph->setVisible(!graph->visible());
    if (QCPPlottableLegendItem* item = FPlot->legend->itemWithPlottable(graph))
        item->setTextColor(graph->visible() ? Qt::black : Qt::gray);
    Redraw();
}

bool TChartCanvas::ChannelVisible(int channel) const
{
    return FPlot->graph(channel)->visible();
}

const TLogPoint* TChartCanvas::PointNear(double key) const
{
    if (FPoints.empty())
        return nullptr;
    const auto t = static_cast<qint64>(key * 1000.0);
    auto it = std::lower_bound(FPoints.begin(), FPoints.end(), t,
                               [](const TLogPoint& p, qint64 time) { return p.FTime < time; });
    if (it == FPoints.end())
        return &FPoints.back();
    if (it != FPoints.begin() && t - std::prev(it)->FTime < it->FTime - t)
        --it;
    return &*it;
}
