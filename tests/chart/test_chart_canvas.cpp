// The canvas as new measurements arrive while the chart is open.
#include "chart/ChartCanvas.h"
#include "support/Printers.h"
#include "support/TimeZoneScope.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

namespace {

// A measurement of 20 degrees on the first channel, `seconds` after the period's start.
TLogPoint PointAt(qint64 seconds)
{
    TLogPoint p;
    p.Time = seconds * 1000;
    p.Values[0] = 20;
    return p;
}

} // namespace

TEST(ChartCanvas, LivePointsJoinOrBreakTheLineByTheReadersRule)
{
    QCustomPlot plot;
    plot.resize(600, 300);
    TChartCanvas canvas(&plot);
    std::vector<TLogPoint> points = {PointAt(0), PointAt(60), PointAt(120)};
    points[0].NewSegment = true;
    canvas.SetData(points, 0, 86400 * 1000);
    EXPECT_TRUE(canvas.AppendPoint(PointAt(180)));
    EXPECT_TRUE(canvas.AppendPoint(PointAt(180))) << "two measurements within one second of the stamp";
    EXPECT_FALSE(canvas.AppendPoint(PointAt(100))) << "older than the last";
    EXPECT_FALSE(canvas.AppendPoint(PointAt(86400))) << "after the period";
    EXPECT_TRUE(canvas.AppendPoint(PointAt(240)));
    EXPECT_TRUE(canvas.AppendPoint(PointAt(3600))) << "an hour after minutes: a gap";
    const std::vector<TLogPoint>& shown = canvas.Points();
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_FALSE(shown[3].Breaks());
    EXPECT_FALSE(shown[5].Breaks());
    EXPECT_TRUE(shown[6].Breaks());
}

TEST(ChartCanvas, FollowedLiveTheLineEndsAsAReadingOfTheSameLinesDrawsIt)
{
    // Opened just after going online and a measurement by hand (5 s apart), then the ticks of
    // a one-minute interval arrive: the first tick's long spacing is no gap once the ticks
    // after it show the interval, as a reading of the whole log decides.
    QCustomPlot plot;
    plot.resize(600, 300);
    TChartCanvas canvas(&plot);
    std::vector<TLogPoint> read = {PointAt(0), PointAt(5)};
    read[0].NewSegment = true;
    canvas.SetData(read, 0, 86400 * 1000);
    std::vector<TLogPoint> whole = read;
    for (qint64 tick : {60, 120, 180, 240}) {
        ASSERT_TRUE(canvas.AppendPoint(PointAt(tick)));
        whole.push_back(PointAt(tick));
    }
    MarkGapBreaks(whole);
    for (size_t i = 0; i < whole.size(); ++i)
        EXPECT_EQ(canvas.Points()[i].Breaks(), whole[i].Breaks()) << "point " << i;

    // A measurement alone between gaps (the first after a reconnect, before the next tick) is
    // drawn as a dot of its own; the line graph cannot show it.
    TLogPoint reconnect = PointAt(7200);
    reconnect.NewSegment = true;
    ASSERT_TRUE(canvas.AppendPoint(reconnect));
    canvas.Redraw();
    ASSERT_EQ(plot.graph(LogChannels)->data()->size(), 1);
    EXPECT_EQ(plot.graph(LogChannels)->data()->at(0)->key, 7200.0);
    EXPECT_EQ(plot.graph(LogChannels + 1)->data()->size(), 0) << "channel 2 has no values";
    ASSERT_TRUE(canvas.AppendPoint(PointAt(7800))); // ten minutes on: more than a pixel column away
    canvas.Redraw();
    EXPECT_EQ(plot.graph(LogChannels)->data()->size(), 0) << "joined by a line now";

    // The threshold lines carry their values, in the window's words.
    canvas.SetThresholds(TChartThresholds{25, 15});
    EXPECT_EQ(canvas.ThresholdLabels(), QStringList({"25 度以上", "15 度以下"}));
}

TEST(ChartCanvas, TheWholeLogGrowsWithNewMeasurements)
{
    QCustomPlot plot;
    plot.resize(600, 300);
    TChartCanvas canvas(&plot);
    TLogPoint first;
    first.Time = 1000 * 1000;
    first.Values[0] = 20;
    first.NewSegment = true;
    canvas.SetData({first}, 0, 0); // everything
    TLogPoint later = first;
    later.NewSegment = false;
    later.Time = first.Time + 86400 * 1000;
    EXPECT_TRUE(canvas.AppendPoint(later));
    EXPECT_GE(plot.xAxis->range().upper, double(later.Time) / 1000.0) << "still shown whole";
}

namespace {

// A year of hourly measurements on all four channels, each in its own band of values that
// overlaps the next one's (as rooms of one house do), and a gap of ten days in July.
std::vector<TLogPoint> AYear(int year)
{
    std::vector<TLogPoint> points;
    const QDateTime start(QDate(year, 1, 1), QTime(0, 0));
    for (qint64 hour = 0; hour < 365 * 24; ++hour) {
        const QDateTime t = start.addSecs(hour * 3600);
        if (t.date() >= QDate(year, 7, 10) && t.date() < QDate(year, 7, 20))
            continue;
        TLogPoint p;
        p.Time = t.toMSecsSinceEpoch();
        for (int channel = 0; channel < LogChannels; ++channel)
            p.Values[size_t(channel)] = float(18 + channel + 3 * std::sin(double(hour % 24) / 24 * 6.283));
        points.push_back(p);
    }
    points.front().NewSegment = true;
    MarkGapBreaks(points);
    return points;
}

} // namespace

TEST(ChartCanvas, AYearDrawsEachChannelsDailyBandUnderItsMeanLine)
{
    QCustomPlot plot;
    plot.resize(900, 400);
    TChartCanvas canvas(&plot);
    const std::vector<TLogPoint> year = AYear(2025);
    canvas.SetData(year, DayStartMSecs(QDate(2025, 1, 1)), DayStartMSecs(QDate(2026, 1, 1)));
    plot.replot();
    for (int channel = 0; channel < LogChannels; ++channel) {
        // One mean a day, at the day's middle, with one gap for July's missing days.
        QCPGraph* line = plot.graph(channel);
        int gaps = 0;
        for (const QCPGraphData& d : *line->data())
            gaps += std::isnan(d.value) ? 1 : 0;
        EXPECT_EQ(gaps, 1) << "channel " << channel + 1;
        EXPECT_EQ(line->data()->size(), 355 + gaps) << "channel " << channel + 1;
        EXPECT_NEAR(line->data()->at(0)->value, 18 + channel, 0.01) << "the mean of a day's course";
        // The band: a translucent fill from the day's lowest to its highest value, on a layer
        // under every line.
        QCPGraph* high = nullptr;
        for (int g = 0; g < plot.graphCount(); ++g)
            if (plot.graph(g)->channelFillGraph() && plot.graph(g)->brush().color().rgb() == line->pen().color().rgb())
                high = plot.graph(g);
        ASSERT_NE(high, nullptr) << "channel " << channel + 1;
        QCPGraph* low = high->channelFillGraph();
        EXPECT_LT(high->brush().color().alpha(), 128);
        EXPECT_LT(high->layer()->index(), line->layer()->index());
        ASSERT_EQ(high->data()->size(), line->data()->size());
        EXPECT_NEAR(high->data()->at(0)->value - low->data()->at(0)->value, 6, 0.1) << "the day's course";
    }

    // Zoomed to a week, the measured lines again, no bands.
    plot.xAxis->setRange(double(DayStartMSecs(QDate(2025, 3, 3))) / 1000,
                         double(DayStartMSecs(QDate(2025, 3, 10))) / 1000);
    for (int g = 0; g < plot.graphCount(); ++g)
        EXPECT_TRUE(!plot.graph(g)->channelFillGraph() || plot.graph(g)->data()->isEmpty()) << "graph " << g;
    EXPECT_GT(plot.graph(0)->data()->size(), 7 * 24 - 1);
}

TEST(ChartCanvas, TheLegendLeavesTheDataFreeAndAWeekHasEveryDayLabelled)
{
    const TTimeZoneScope zone("Europe/Berlin");
    QCustomPlot plot;
    plot.resize(900, 400);
    // A heading above, as the chart command puts.
    plot.plotLayout()->insertRow(0);
    plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, "Vorn meter Graph"));
    TChartCanvas canvas(&plot);
    // The week of the clocks going forward.
    const QDate monday(2025, 3, 24);
    canvas.SetData(AYear(2025), DayStartMSecs(monday), DayStartMSecs(monday.addDays(7)));
    plot.replot();
    EXPECT_TRUE(plot.legend->visible() && plot.legend->layout());
    EXPECT_FALSE(plot.legend->outerRect().intersects(plot.axisRect()->rect())) << "the legend over the data";

    QStringList labels;
    const QVector<double> ticks = plot.xAxis->tickVector();
    const QVector<QString> texts = plot.xAxis->tickVectorLabels();
    for (int i = 0; i < ticks.size(); ++i)
        if (plot.xAxis->range().contains(ticks[i]))
            labels << texts[i];
    EXPECT_EQ(labels, QStringList({"03/24", "03/25", "03/26", "03/27", "03/28", "03/29", "03/30", "03/31"}));
    for (double tick : ticks)
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(tick * 1000)).time(), QTime(0, 0)) << "a local midnight";

    // Zoomed to hours across a midnight, the ticks carry their dates.
    plot.xAxis->setRange(double(DayStartMSecs(monday.addDays(1))) / 1000 - 3 * 3600,
                         double(DayStartMSecs(monday.addDays(1))) / 1000 + 3 * 3600);
    plot.replot();
    EXPECT_TRUE(plot.xAxis->tickVectorLabels().contains("03/25\n00:00"))
        << plot.xAxis->tickVectorLabels().join(" ").toStdString();
}

TEST(ChartCanvas, AZoomedValueRangeKeepsAReadableSpanUntilReset)
{
    QCustomPlot plot;
    plot.resize(600, 300);
    TChartCanvas canvas(&plot);
    canvas.SetData(AYear(2025), DayStartMSecs(QDate(2025, 1, 1)), DayStartMSecs(QDate(2025, 1, 2)));
    const QCPRange fitted = plot.yAxis->range();
    const double day = double(DayStartMSecs(QDate(2025, 1, 1))) / 1000;
    canvas.ZoomTo(day + 6 * 3600, day + 7 * 3600, 19.99, 20.0);
    EXPECT_NEAR(plot.yAxis->range().size(), 0.5, 1e-9);
    canvas.Redraw(); // as a new measurement does
    EXPECT_NEAR(plot.yAxis->range().size(), 0.5, 1e-9);
    EXPECT_FALSE(canvas.ShowsWholePeriod());
    canvas.ResetZoom();
    EXPECT_EQ(plot.yAxis->range(), fitted);
    EXPECT_TRUE(canvas.ShowsWholePeriod());
}
