// The chart's pure parts: periods and their steps, the axes and heading of a range shown, and
// the reduction to pixel columns or days.
#include "history/ChartPeriod.h"
#include "history/ChartReduce.h"
#include "support/TimeZoneScope.h"

#include <QDateTime>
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

double Seconds(const QDate& day, const QTime& time = QTime(0, 0))
{
    return double(QDateTime(day, time).toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

TEST(ChartPeriod, TheHeadingAndTheAnchorFollowTheRangeShown)
{
    const TTimeZoneScope zone("Europe/Berlin");
    const QDate may1(2024, 5, 1);
    struct TTitle {
        double From, To;
        const char* Title;
    };
    const std::vector<TTitle> titles = {
        {Seconds(may1, QTime(8, 0)), Seconds(may1, QTime(12, 30)), "2024/05/01 08:00 - 12:30"},
        {Seconds(may1, QTime(20, 0)), Seconds(may1.addDays(1), QTime(6, 0)), "2024/05/01 20:00 - 2024/05/02 06:00"},
        // Whole days, the end excluded.
        {Seconds(may1), Seconds(may1.addDays(1)), "2024/05/01"},
        {Seconds(may1), Seconds(may1.addDays(2)), "2024/05/01 - 2024/05/02"},
        {Seconds(may1, QTime(6, 0)), Seconds(QDate(2024, 5, 9), QTime(18, 0)), "2024/05/01 - 2024/05/09"},
        {Seconds(may1), Seconds(QDate(2024, 5, 10)), "2024/05/01 - 2024/05/09"},
    };
    for (const TTitle& t : titles)
        EXPECT_EQ(RangeTitle(t.From, t.To), QString::fromUtf8(t.Title));

    struct TAnchor {
        TChartPeriod Period;
        double From, To;
        QDate Today, Anchor;
    };
    const TChartPeriod year2024 = PeriodHolding(TPeriodKind::Year, may1);
    const QDate later(2026, 3, 4), inside(2024, 8, 20);
    const std::vector<TAnchor> anchors = {
        // A past year shown whole: its first day, not today.
        {year2024, Seconds(year2024.From), Seconds(QDate(2025, 1, 1)), later, QDate(2024, 1, 1)},
        // The year of today: today.
        {year2024, Seconds(year2024.From), Seconds(QDate(2025, 1, 1)), inside, inside},
        // Zoomed to June: June, even in the year of today.
        {year2024, Seconds(QDate(2024, 6, 3)), Seconds(QDate(2024, 6, 20)), inside, QDate(2024, 6, 3)},
        // Panned beyond the year: kept within it.
        {year2024, Seconds(QDate(2024, 12, 20)), Seconds(QDate(2025, 2, 1)), later, QDate(2024, 12, 20)},
        {year2024, Seconds(QDate(2025, 2, 1)), Seconds(QDate(2025, 3, 1)), later, QDate(2024, 12, 31)},
        // Everything: today.
        {PeriodHolding(TPeriodKind::Everything, may1), Seconds(may1), Seconds(may1.addDays(1)), later, later},
    };
    for (const TAnchor& a : anchors)
        EXPECT_EQ(PeriodAnchor(a.Period, a.From, a.To, a.Today), a.Anchor)
            << PeriodTitle(a.Period).toStdString() << " " << RangeTitle(a.From, a.To).toStdString();
    // A year turned into a month stays in that year.
    EXPECT_EQ(PeriodTitle(PeriodHolding(TPeriodKind::Month, PeriodAnchor(year2024, Seconds(year2024.From),
                                                                         Seconds(QDate(2025, 1, 1)), later))),
              "2024/01");
}

TEST(ChartPeriod, TheTimeAxisShowsDatesOnceARangeCrossesMidnight)
{
    // The week of the clocks going forward (Sunday 2025-03-30 has 23 hours).
    const TTimeZoneScope zone("Europe/Berlin");
    const QDate monday(2025, 3, 24);
    struct TCase {
        double From, To;
        const char* Format;
        bool DayTicks;
    };
    const std::vector<TCase> cases = {
        {Seconds(monday), Seconds(monday.addDays(1)), "HH:mm", false},
        {Seconds(monday, QTime(10, 0)), Seconds(monday, QTime(11, 0)), "HH:mm", false},
        // Zoomed across midnight: the dates with the times.
        {Seconds(monday, QTime(22, 0)), Seconds(monday.addDays(1), QTime(2, 0)), "MM/dd\nHH:mm", false},
        {Seconds(monday), Seconds(monday.addDays(3)), "MM/dd\nHH:mm", false},
        // A week: every day has its tick and its date.
        {Seconds(monday), Seconds(monday.addDays(7)), "MM/dd", true},
        {Seconds(monday), Seconds(monday.addDays(31)), "MM/dd", false},
        {Seconds(monday), Seconds(monday.addDays(366)), "yyyy/MM", false},
    };
    for (const TCase& c : cases) {
        const TTimeAxis axis = TimeAxisFor(c.From, c.To);
        EXPECT_EQ(axis.Format, QString::fromUtf8(c.Format)) << RangeTitle(c.From, c.To).toStdString();
        EXPECT_EQ(axis.DayTicks, c.DayTicks) << RangeTitle(c.From, c.To).toStdString();
    }

    // The week's midnights, both ends included, across the short day.
    const std::vector<double> midnights = LocalMidnights(Seconds(monday), Seconds(monday.addDays(7)));
    ASSERT_EQ(midnights.size(), 8u);
    for (size_t i = 0; i < midnights.size(); ++i)
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(qint64(midnights[i] * 1000)),
                  QDateTime(monday.addDays(qint64(i)), QTime(0, 0)));
    EXPECT_EQ(midnights[7] - midnights[6], 23 * 3600.0);
}

TEST(ChartPeriod, ADraggedValueRangeKeepsAReadableSpan)
{
    struct TCase {
        double Low, High, WantLow, WantHigh;
    };
    const std::vector<TCase> cases = {
        {20.0, 20.01, 19.755, 20.255}, // a flat drag: half a degree around its middle
        {20.01, 20.0, 19.755, 20.255}, // dragged upwards
        {18.0, 23.0, 18.0, 23.0},      // a tall one as dragged
        {20.0, 20.5, 20.0, 20.5},
    };
    for (const TCase& c : cases) {
        const auto [low, high] = ValueZoomRange(c.Low, c.High);
        EXPECT_DOUBLE_EQ(low, c.WantLow) << c.Low << ".." << c.High;
        EXPECT_DOUBLE_EQ(high, c.WantHigh) << c.Low << ".." << c.High;
    }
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

TEST(ChartReduce, LongRangesByLocalDays)
{
    EXPECT_FALSE(DrawsDailyBands(0, 14LL * 86400 * 1000)) << "two weeks: still lines";
    EXPECT_TRUE(DrawsDailyBands(0, 15LL * 86400 * 1000));

    const TTimeZoneScope zone("Europe/Berlin");
    auto at = [](int month, int day, int hour, float value, int channel = 0) {
        TLogPoint p;
        p.Time = QDateTime(QDate(2025, month, day), QTime(hour, 0)).toMSecsSinceEpoch();
        p.Values[size_t(channel)] = value;
        return p;
    };
    // 03-28 two points; 03-29 one point, just before midnight; 03-30 (23 hours) three points,
    // one after the change at 02:00; 03-31 only channel 2; 04-01 none; 04-02 one point.
    TLogPoint lateOn29 = at(3, 29, 23, 5);
    lateOn29.Time += 59 * 60 * 1000;
    const std::vector<TLogPoint> points = {at(3, 28, 8, 10),     at(3, 28, 20, 14), lateOn29,
                                           at(3, 30, 0, 1),      at(3, 30, 3, 2),   at(3, 30, 23, 6),
                                           at(3, 31, 12, 30, 1), at(4, 2, 12, 7)};
    auto middle = [](int month, int day) {
        const QDate d(2025, month, day);
        return double(QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch()
                      + QDateTime(d.addDays(1), QTime(0, 0)).toMSecsSinceEpoch())
               / 2000.0;
    };
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* What;
        QDate From, To; // the range [From, To)
        std::vector<TDayBand> Want;
    };
    const std::vector<TCase> cases = {
        {"one day in the range, the nearest days with values beside it",
         QDate(2025, 3, 29),
         QDate(2025, 3, 30),
         {{middle(3, 28), 10, 12, 14}, {middle(3, 29), 5, 5, 5}, {middle(3, 30), 1, 3, 6}}},
        {"days without values for the channel: one gap",
         QDate(2025, 3, 30),
         QDate(2025, 4, 3),
         {{middle(3, 29), 5, 5, 5}, {middle(3, 30), 1, 3, 6}, {middle(3, 31), NaN, NaN, NaN}, {middle(4, 2), 7, 7, 7}}},
        {"nothing after the last day",
         QDate(2025, 4, 2),
         QDate(2025, 4, 20),
         {{middle(3, 30), 1, 3, 6}, {middle(3, 31), NaN, NaN, NaN}, {middle(4, 2), 7, 7, 7}}},
    };
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (const TCase& c : cases) {
        const std::vector<TDayBand> days = DailyBands(points, 0, QDateTime(c.From, QTime(0, 0)).toMSecsSinceEpoch(),
                                                      QDateTime(c.To, QTime(0, 0)).toMSecsSinceEpoch());
        ASSERT_EQ(days.size(), c.Want.size()) << c.What;
        for (size_t i = 0; i < days.size(); ++i) {
            EXPECT_EQ(days[i].Key, c.Want[i].Key) << c.What << ", day " << i;
            EXPECT_TRUE(same(days[i].Low, c.Want[i].Low) && same(days[i].Mean, c.Want[i].Mean)
                        && same(days[i].High, c.Want[i].High))
                << c.What << ", day " << i << ": " << days[i].Low << " " << days[i].Mean << " " << days[i].High;
        }
    }
    // The 23-hour day's middle lies 11.5 hours after its midnight.
    EXPECT_EQ(middle(3, 30) - double(QDateTime(QDate(2025, 3, 30), QTime(0, 0)).toMSecsSinceEpoch()) / 1000.0,
              11.5 * 3600);
    // Channel 2 has its one day; channel 4 none.
    EXPECT_EQ(DailyBands(points, 1, 0, points.back().Time + 1).size(), 1u);
    EXPECT_TRUE(DailyBands(points, 3, 0, points.back().Time + 1).empty());
}
