// What the page is given, as JSON: the state (its shape, an instrument's text kept as text, the
// link in words), the chart requests it may make, and a period of logs reduced as the chart
// window reduces it (lines up to two weeks, daily bands beyond, nothing for a period without logs).
#include "data/LogReader.h"
#include "support/Printers.h"
#include "web/PageData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <variant>

namespace {

QJsonObject Parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.constData();
    return document.object();
}

TPageNow SomeNow()
{
    TPageNow now;
    now.Time = QStringLiteral("2024/05/01 12:00:05");
    now.WrittenMs = 1714564805123;
    now.Reply = "21.5,22.0,---,24.5";
    now.Names = {QStringLiteral("温室"), QStringLiteral("外気"), QStringLiteral("CH3"), QStringLiteral("CH4")};
    now.Link.Kind = TTrayState::Online;
    now.Version = QStringLiteral("VORN-TM 1 FW 1.08");
    now.Status = QStringLiteral("ANAL,OFF");
    return now;
}

// n points a minute apart from start, every channel at value.
std::vector<TLogPoint> Minutes(const QDateTime& start, int n, float value)
{
    std::vector<TLogPoint> points;
    for (int i = 0; i < n; ++i) {
        TLogPoint point;
        point.Time = start.addSecs(60 * i).toMSecsSinceEpoch();
        point.Values = {value, value + 1, value + 2, value + 3};
        point.NewSegment = i == 0;
        points.push_back(point);
    }
    return points;
}

} // namespace

TEST(PageDataTest, TheStateKeepsEachFieldOfTheReplyAsTextAndItsNumberApart)
{
    TPageNow now = SomeNow();
    now.Reply = "<script>alert(1)</script>,22.0,\"q\",24.5";
    now.OutputChannel = 4;
    now.OutputOn = true;
    const QJsonObject json = Parsed(NowJson(now));
    EXPECT_EQ(json["time"].toString(), now.Time);
    EXPECT_EQ(json["written_ms"].toDouble(), 1714564805123.0);
    EXPECT_EQ(json["line_lost"], QJsonValue(false));
    const QJsonArray channels = json["channels"].toArray();
    ASSERT_EQ(channels.size(), 4);
    const QJsonObject first = channels[0].toObject();
    EXPECT_EQ(first["name"].toString(), QStringLiteral("温室"));
    EXPECT_EQ(first["value"].toString(), QStringLiteral("<script>alert(1)</script>"));
    EXPECT_TRUE(first["number"].isNull());
    EXPECT_EQ(channels[1].toObject()["number"].toDouble(), 22.0);
    EXPECT_EQ(channels[2].toObject()["value"].toString(), QStringLiteral("\"q\""));
    EXPECT_TRUE(channels[3].toObject()["output"].toBool());
    EXPECT_FALSE(channels[0].toObject()["output"].toBool());
    EXPECT_EQ(json["output"].toObject(), (QJsonObject{{"mode", true}, {"on", true}}));
    EXPECT_EQ(json["version"].toString(), now.Version);

    // Before the first measurement: no time, no values.
    const QJsonObject before = Parsed(NowJson(TPageNow{}));
    EXPECT_TRUE(before["time"].isNull());
    EXPECT_TRUE(before["written_ms"].isNull());
    EXPECT_EQ(before["line_lost"], QJsonValue(false));

    // A measurement whose log line was lost: its values, no written time, and said to be lost.
    TPageNow lost = SomeNow();
    lost.WrittenMs.reset();
    lost.LineLost = true;
    const QJsonObject lostJson = Parsed(NowJson(lost));
    EXPECT_TRUE(lostJson["written_ms"].isNull());
    EXPECT_EQ(lostJson["line_lost"], QJsonValue(true));
    EXPECT_EQ(lostJson["channels"].toArray()[1].toObject()["number"].toDouble(), 22.0);
    EXPECT_TRUE(before["channels"].toArray()[0].toObject()["value"].isNull());

    // An event is one "data:" line, whatever the reply holds.
    now.Reply = "21.5\n\ndata: forged,22.0";
    const QByteArray event = NowEvent(now);
    EXPECT_TRUE(event.startsWith("event: now\ndata: {")) << event.constData();
    EXPECT_EQ(event.count('\n'), 3) << event.constData();
    EXPECT_TRUE(event.endsWith("}\n\n"));
}

TEST(PageDataTest, TheLinkIsNamedAndSaidInTheWindowsWords)
{
    const struct {
        TTrayState::TKind Kind;
        const char* State;
        QString Text;
    } cases[] = {
        {TTrayState::Online, "online", QStringLiteral("オンライン")},
        {TTrayState::Offline, "offline", QStringLiteral("オフライン")},
        {TTrayState::Lost, "lost", QStringLiteral("接続が切れました (12:00:05)\n機器を待っています")},
        {TTrayState::Waiting, "waiting", QStringLiteral("オンラインに失敗しました。機器を待っています")},
    };
    for (const auto& c : cases) {
        TPageNow now = SomeNow();
        now.Link.Kind = c.Kind;
        now.Link.Since = QStringLiteral("12:00:05");
        const QJsonObject link = Parsed(NowJson(now))["link"].toObject();
        EXPECT_EQ(link["state"].toString(), QString::fromLatin1(c.State));
        EXPECT_EQ(link["text"].toString(), c.Text) << c.State;
        EXPECT_EQ(link["since"].isNull(), c.Kind != TTrayState::Lost) << c.State;
    }
}

TEST(PageDataTest, ChartRequestsNameAPeriodAroundADayOrAreRefusedWithTheReason)
{
    const QDate today(2024, 5, 1); // a Wednesday
    const struct {
        QByteArray Query;
        TPeriodKind Kind;
        QDate From;
        QDate To;
        int Columns;
    } valid[] = {
        {"", TPeriodKind::Day, today, today, TPageChartRequest::DefaultColumns},
        {"period=week", TPeriodKind::Week, QDate(2024, 4, 29), QDate(2024, 5, 5), 1000},
        {"period=month&date=2024-02-10", TPeriodKind::Month, QDate(2024, 2, 1), QDate(2024, 2, 29), 1000},
        {"period=year&date=2023-07-01&columns=400", TPeriodKind::Year, QDate(2023, 1, 1), QDate(2023, 12, 31), 400},
        {"date=2024-04-30&period=day&columns=100", TPeriodKind::Day, QDate(2024, 4, 30), QDate(2024, 4, 30), 100},
    };
    for (const auto& c : valid) {
        const auto parsed = ParseChartRequest(c.Query, today);
        ASSERT_TRUE(std::holds_alternative<TPageChartRequest>(parsed)) << c.Query.constData();
        const TPageChartRequest request = std::get<TPageChartRequest>(parsed);
        EXPECT_EQ(request.Period.Kind, c.Kind) << c.Query.constData();
        EXPECT_EQ(request.Period.From, c.From) << c.Query.constData();
        EXPECT_EQ(request.Period.To, c.To) << c.Query.constData();
        EXPECT_EQ(request.Columns, c.Columns) << c.Query.constData();
    }
    const struct {
        QByteArray Query;
        const char* Reason;
    } refused[] = {
        {"period=decade", "period"}, {"period=", "period"},       {"date=2024-13-01", "date"},
        {"date=yesterday", "date"},  {"date=0001-01-01", "date"}, {"columns=99", "columns"},
        {"columns=4001", "columns"}, {"columns=1e3", "columns"},  {"columns=", "columns"},
    };
    for (const auto& c : refused) {
        const auto parsed = ParseChartRequest(c.Query, today);
        ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << c.Query.constData();
        EXPECT_TRUE(std::get<QString>(parsed).startsWith(QString::fromLatin1(c.Reason))) << c.Query.constData();
    }
}

TEST(PageDataTest, AChartIsReducedToItsColumnsUpToTwoWeeksAndToDailyBandsBeyond)
{
    const QDate day(2024, 5, 1);
    TLogData data;
    data.Points = Minutes(QDateTime(day, QTime(0, 0)), 24 * 60, 20.0f); // a day of minutes
    const std::array<QString, LogChannels> names{QStringLiteral("温室"), QStringLiteral("CH2"), QStringLiteral("CH3"),
                                                 QStringLiteral("CH4")};

    TPageChartRequest dayRequest;
    dayRequest.Period = PeriodHolding(TPeriodKind::Day, day);
    dayRequest.Columns = 200;
    const QJsonObject dayChart = Parsed(ChartJson(dayRequest, data, names));
    EXPECT_FALSE(dayChart["bands"].toBool());
    EXPECT_EQ(dayChart["title"].toString(), QStringLiteral("2024/05/01"));
    EXPECT_EQ(dayChart["previous"].toString(), QStringLiteral("2024-04-30"));
    EXPECT_EQ(dayChart["next"].toString(), QStringLiteral("2024-05-02"));
    EXPECT_EQ(dayChart["to"].toDouble() - dayChart["from"].toDouble(), 24 * 3600.0);
    const QJsonArray channels = dayChart["channels"].toArray();
    ASSERT_EQ(channels.size(), 4);
    EXPECT_EQ(channels[0].toObject()["name"].toString(), QStringLiteral("温室"));
    const QJsonArray points = channels[0].toObject()["points"].toArray();
    // 1440 minutes into 200 columns: at most two a column (and the edges), each value as logged.
    EXPECT_GT(points.size(), 100);
    EXPECT_LE(points.size(), 2 * 200 + 2);
    EXPECT_EQ(points[1].toArray()[1].toDouble(), 20.0);
    EXPECT_EQ(channels[3].toObject()["points"].toArray()[1].toArray()[1].toDouble(), 23.0);

    // A month of the same: each channel by days, a band and its mean, never the raw points.
    TPageChartRequest monthRequest;
    monthRequest.Period = PeriodHolding(TPeriodKind::Month, day);
    const QJsonObject monthChart = Parsed(ChartJson(monthRequest, data, names));
    EXPECT_TRUE(monthChart["bands"].toBool());
    const QJsonArray days = monthChart["channels"].toArray()[1].toObject()["days"].toArray();
    ASSERT_GE(days.size(), 1);
    bool found = false;
    for (const QJsonValue& entry : days)
        if (!entry.toArray()[1].isNull()) {
            EXPECT_EQ(entry.toArray()[1].toDouble(), 21.0); // low
            EXPECT_EQ(entry.toArray()[3].toDouble(), 21.0); // high
            found = true;
        }
    EXPECT_TRUE(found);
    EXPECT_FALSE(monthChart["channels"].toArray()[1].toObject().contains("points"));

    // A log folder that is not there: every channel there, with nothing in it.
    const TLogData none =
        ReadLogFolder(QStringLiteral("/nonexistent/vornmeter-logs"), monthRequest.Period.From, monthRequest.Period.To);
    const QJsonObject empty = Parsed(ChartJson(monthRequest, none, names));
    ASSERT_EQ(empty["channels"].toArray().size(), 4);
    for (const QJsonValue& channel : empty["channels"].toArray())
        EXPECT_TRUE(channel.toObject()["days"].toArray().isEmpty());
}
