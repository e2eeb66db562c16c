// The canvas as new measurements arrive while the chart is open.
#include "chart/ChartCanvas.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

TEST(ChartCanvas, LivePointsJoinOrBreakTheLineByTheReadersRule)
{
    QCustomPlot plot;
    plot.resize(600, 300);
    TChartCanvas canvas(&plot);
    auto point = [](qint64 seconds) {
        TLogPoint p;
        p.Time = seconds * 1000;
        p.Values[0] = 20;
        return p;
    };
    std::vector<TLogPoint> points = {point(0), point(60), point(120)};
    points[0].NewSegment = true;
    canvas.SetData(points, 0, 86400 * 1000);
    EXPECT_TRUE(canvas.AppendPoint(point(180)));
    EXPECT_TRUE(canvas.AppendPoint(point(180))) << "two measurements within one second of the stamp";
    EXPECT_FALSE(canvas.AppendPoint(point(100))) << "older than the last";
    EXPECT_FALSE(canvas.AppendPoint(point(86400))) << "after the period";
    EXPECT_TRUE(canvas.AppendPoint(point(240)));
    EXPECT_TRUE(canvas.AppendPoint(point(3600))) << "an hour after minutes: a gap";
    const std::vector<TLogPoint>& shown = canvas.Points();
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_FALSE(shown[3].NewSegment);
    EXPECT_FALSE(shown[5].NewSegment);
    EXPECT_TRUE(shown[6].NewSegment);
}
