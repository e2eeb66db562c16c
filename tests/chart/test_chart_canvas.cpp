// The canvas as new measurements arrive while the chart is open.
#include "chart/ChartCanvas.h"
#include "support/Printers.h"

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
