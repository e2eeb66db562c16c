// The chart's pure parts: periods and their steps, and the reduction to pixel columns.
#include "chart/ChartPeriod.h"
#include "chart/ChartReduce.h"

#include <gtest/gtest.h>

TEST(ChartPeriod, PeriodsHoldTheDayAndStep)
{
    struct TCase {
        TPeriodKind Kind;
        QDate Day, From, To, PreviousFrom, NextTo;
        const char* Title;
    };
    const QDate d(2024, 5, 1); // a Wednesday
    const std::vector<TCase> cases = {
        {TPeriodKind::Day, d, d, d, QDate(2024, 4, 30), QDate(2024, 5, 2), "2024/05/01"},
        {TPeriodKind::Week, d, QDate(2024, 4, 29), QDate(2024, 5, 5), QDate(2024, 4, 22), QDate(2024, 5, 12),
         "2024/04/29 - 2024/05/05"},
        {TPeriodKind::Month, QDate(2024, 2, 10), QDate(2024, 2, 1), QDate(2024, 2, 29), QDate(2024, 1, 1),
         QDate(2024, 3, 31), "2024/02"},
        {TPeriodKind::Year, d, QDate(2024, 1, 1), QDate(2024, 12, 31), QDate(2023, 1, 1), QDate(2025, 12, 31), "2024"},
    };
    for (const TCase& c : cases) {
        const TChartPeriod period = PeriodHolding(c.Kind, c.Day);
        EXPECT_EQ(period.From, c.From) << c.Title;
        EXPECT_EQ(period.To, c.To) << c.Title;
        EXPECT_EQ(StepPeriod(period, -1).From, c.PreviousFrom) << c.Title;
        EXPECT_EQ(StepPeriod(period, 1).To, c.NextTo) << c.Title;
        EXPECT_EQ(PeriodTitle(period), QString::fromUtf8(c.Title));
    }
    const TChartPeriod all = PeriodHolding(TPeriodKind::Everything, d);
    EXPECT_FALSE(all.From.isValid());
    EXPECT_FALSE(StepPeriod(all, 1).To.isValid());
    EXPECT_EQ(PeriodTitle(all), QStringLiteral("全期間"));
}

namespace {

TLogPoint Point(qint64 seconds, float value, bool newSegment = false)
{
    TLogPoint p;
    p.Time = seconds * 1000;
    p.Values[0] = value;
    p.NewSegment = newSegment;
    return p;
}

} // namespace

TEST(ChartReduce, AtMostTheLowestAndHighestOfEachColumnInTimeOrder)
{
    // 1000 seconds over 10 columns: 100 points a column, a peak and a dip in column 3.
    std::vector<TLogPoint> points;
    for (int s = 0; s < 1000; ++s)
        points.push_back(Point(s, s == 350 ? 90.f : s == 320 ? -5.f : 20.f, s == 0));
    const std::vector<TChartSample> samples = ReduceForColumns(points, 0, 0, 1000 * 1000, 10);
    EXPECT_LE(samples.size(), 20u);
    // Column 3 keeps its dip and then its peak, in that order.
    std::vector<double> column3;
    for (const TChartSample& s : samples)
        if (s.Key >= 300 && s.Key < 400)
            column3.push_back(s.Value);
    EXPECT_EQ(column3, (std::vector<double>{-5, 90}));
}

TEST(ChartReduce, GapsAtSegmentBreaksAndMissingValues)
{
    std::vector<TLogPoint> points = {Point(0, 1, true), Point(60, 2), Point(120, 3, true), Point(180, 4)};
    TLogPoint missing;
    missing.Time = 240 * 1000; // channel 1 has no value here
    points.push_back(missing);
    points.push_back(Point(300, 6));
    // Enough columns that nothing is merged.
    const std::vector<TChartSample> samples = ReduceForColumns(points, 0, 0, 300 * 1000, 1000);
    std::vector<double> values;
    for (const TChartSample& s : samples)
        values.push_back(s.Value);
    ASSERT_EQ(values.size(), 7u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_TRUE(std::isnan(values[2])) << "a new segment";
    EXPECT_EQ(values[3], 3);
    EXPECT_EQ(values[4], 4);
    EXPECT_TRUE(std::isnan(values[5])) << "no value for the channel";
    EXPECT_EQ(values[6], 6);
    // Channel 4 has no values at all: nothing to draw.
    EXPECT_TRUE(ReduceForColumns(points, 3, 0, 300 * 1000, 1000).empty());
}

TEST(ChartReduce, ANeighbourOnEachSideReachesTheEdges)
{
    const std::vector<TLogPoint> points = {Point(0, 1, true), Point(100, 2), Point(200, 3), Point(300, 4)};
    const std::vector<TChartSample> samples = ReduceForColumns(points, 0, 150 * 1000, 250 * 1000, 100);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples.front().Key, 100);
    EXPECT_EQ(samples.back().Key, 300);
}
