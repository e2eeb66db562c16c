// The days of finished logs kept between readings: when the kept days are used and when a log is
// read again (a line appended, a file replaced, today's log, another time zone), the bound on what
// is kept, and readings through the cache giving the days a reading of the points gives.
#include "data/LogReader.h"
#include "history/ChartDays.h"
#include "history/ChartReduce.h"
#include "history/DayCache.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/TimeZoneScope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A log line stamped at the local time, with channel values as the instrument gives them.
QByteArray Line(const QDateTime& time, const QByteArray& values)
{
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss,")).toLatin1() + values + "\r\n";
}

QString LogPath(const QString& folder, const QDate& day)
{
    return QDir(folder).filePath(QStringLiteral("vorn") + day.toString(QStringLiteral("yyMMdd")) + ".csv");
}

// A day's log: a comment, then hourly lines of CH1 at `value` and CH2 at value + 1.
QByteArray DayLog(const QDate& day, const QByteArray& value = "20.0")
{
    QByteArray text = "# Vorn meter Version0.05 with VORN-TM 1\r\n";
    for (int hour = 0; hour < 24; ++hour)
        text += Line(QDateTime(day, QTime(hour, 0)), value + "," + QByteArray::number(value.toDouble() + 1, 'f', 1));
    return text;
}

void SetModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Writes the log as a finished day's log is: its last change at the day's end.
void WriteFinishedLog(const QString& path, const QByteArray& text, const QDate& day)
{
    WriteWholeFile(path, text);
    SetModified(path, QDateTime(day, QTime(23, 59, 59)));
}

const TChannelDay* DayOf(const TChartDays& days, const QDate& day, int channel)
{
    for (const TDaySummary& d : days.Days)
        if (d.Day == day)
            return &d.Channels[size_t(channel)];
    return nullptr;
}

} // namespace

TEST(DayCache, AFinishedLogIsReadOnceUntilItChanges)
{
    const TTimeZoneScope zone("Europe/Berlin");
    const QDate today(2024, 6, 10), logDay(2024, 6, 1);
    struct TCase {
        const char* What;
        QDate Day; // the log's start-up day (its name)
        // What happens to the log between the two readings (nothing when empty).
        std::function<void(const QString& path)> Change;
        const char* ZoneAfter; // the local zone of the second reading; null: the same
        bool ReadAgain;        // the second reading reads the log (rather than taking its kept days)
        double High;           // CH1's highest on the log's day in the second reading
    };
    const std::vector<TCase> cases = {
        {"a finished log, unchanged: its days are kept", logDay, {}, nullptr, false, 20.0},
        {"a line appended (a run still writing into the day it started): read again", logDay,
         [&](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             ASSERT_GT(file.write(Line(QDateTime(logDay, QTime(23, 30)), "30.0,31.0")), 0);
         },
         nullptr, true, 30.0},
        {"a line appended within the same second (a file system keeping whole seconds): the size tells", logDay,
         [&](const QString& path) {
             const QDateTime modified = QFileInfo(path).lastModified();
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             ASSERT_GT(file.write(Line(QDateTime(logDay, QTime(23, 59, 59)), "35.0,36.0")), 0);
             file.close();
             SetModified(path, modified);
         },
         nullptr, true, 35.0},
        {"replaced by a file of the same size, modified later: read again", logDay,
         [&](const QString& path) {
             const QByteArray text = DayLog(logDay, "25.0");
             ASSERT_EQ(text.size(), QFileInfo(path).size());
             WriteWholeFile(path, text);
             SetModified(path, QDateTime(logDay.addDays(3), QTime(12, 0)));
         },
         nullptr, true, 25.0},
        {"the same bytes modified at another time (copied in again): read again", logDay,
         [&](const QString& path) { SetModified(path, QDateTime(logDay.addDays(5), QTime(8, 0))); }, nullptr, true,
         20.0},
        {"today's log: never kept", today, {}, nullptr, true, 20.0},
        {"a log named for a day after today (a clock set back): never kept", today.addDays(1), {}, nullptr, true, 20.0},
        {"another local zone (its midnights lie elsewhere): read again", logDay, {}, "Asia/Tokyo", true, 20.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString path = LogPath(dir.path(), c.Day);
        ASSERT_NO_FATAL_FAILURE(WriteFinishedLog(path, DayLog(c.Day), c.Day));
        TDayCache cache;
        const QDate from(2024, 5, 1), to(2024, 6, 30);

        const TChartDays first = ReadChartDays(dir.path(), from, to, today, cache);
        EXPECT_EQ(first.FilesRead, 1);
        EXPECT_EQ(first.FilesFromCache, 0);
        ASSERT_NE(DayOf(first, c.Day, 0), nullptr);
        EXPECT_EQ(DayOf(first, c.Day, 0)->High, 20.0);

        if (c.Change) {
            ASSERT_NO_FATAL_FAILURE(c.Change(path));
        }
        std::optional<TTimeZoneScope> otherZone;
        if (c.ZoneAfter)
            otherZone.emplace(c.ZoneAfter);
        const TChartDays second = ReadChartDays(dir.path(), from, to, today, cache);
        EXPECT_EQ(second.FilesRead, c.ReadAgain ? 1 : 0);
        EXPECT_EQ(second.FilesFromCache, c.ReadAgain ? 0 : 1);
        const TChannelDay* day = DayOf(second, c.Day, 0);
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->High, c.High);
        // Whatever was read: the same days as the points of a plain reading give.
        const TLogData plain = ReadLogFolder(dir.path(), from, to);
        const std::vector<TDaySummary> want =
            SummarizeDays(plain.Points, DayStartMSecs(from), DayStartMSecs(to.addDays(1)));
        ASSERT_EQ(second.Days.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(second.Days[i].Day, want[i].Day);
            EXPECT_EQ(second.Days[i].Channels[0].Count, want[i].Channels[0].Count);
        }
        const bool mayKeep = c.Day < today;
        EXPECT_EQ(cache.Files(), mayKeep ? 1 : 0);
    }
}

TEST(DayCache, KeepsTheDaysOfTheFilesUsedLastWithinItsBound)
{
    auto days = [](int count) {
        std::vector<TDaySummary> summaries(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            summaries[size_t(i)].Day = QDate(2024, 1, 1).addDays(i);
        return summaries;
    };
    auto stamp = [](const char* name) { return TLogFileStamp{QString::fromLatin1(name), 100, 5000, "UTC"}; };
    TDayCache cache(10);
    cache.Keep(stamp("a"), days(4));
    cache.Keep(stamp("b"), days(4));
    EXPECT_EQ(cache.Days(), 8);
    ASSERT_TRUE(cache.Find(stamp("a"))); // a is now used more recently than b
    cache.Keep(stamp("c"), days(4));     // 12 > 10: b goes
    EXPECT_FALSE(cache.Find(stamp("b")));
    EXPECT_TRUE(cache.Find(stamp("a")));
    EXPECT_TRUE(cache.Find(stamp("c")));
    EXPECT_EQ(cache.Days(), 8);
    EXPECT_EQ(cache.Files(), 2);

    // A file kept again takes the place of what was kept for its path.
    TLogFileStamp grown = stamp("a");
    grown.Size = 150;
    cache.Keep(grown, days(6));
    EXPECT_FALSE(cache.Find(stamp("a")));
    ASSERT_TRUE(cache.Find(grown));
    EXPECT_EQ(cache.Find(grown)->size(), 6u);
    EXPECT_EQ(cache.Days(), 10);
    EXPECT_EQ(cache.Files(), 2);

    // A file of more days than the bound is not kept, and drops nothing.
    cache.Keep(stamp("big"), days(11));
    EXPECT_FALSE(cache.Find(stamp("big")));
    EXPECT_EQ(cache.Days(), 10);

    // Files of no days still count, one each: the number of files is bounded too.
    for (int i = 0; i < 30; ++i)
        cache.Keep(TLogFileStamp{QStringLiteral("empty%1").arg(i), 40, 5000, "UTC"}, {});
    EXPECT_EQ(cache.Files(), 10);
    EXPECT_EQ(cache.Days(), 10);
}

TEST(DayCache, DaysThroughTheCacheAreTheDaysOfThePoints)
{
    // A run past midnight (its lines of the next day in the file it started), a second start on
    // that next day, a log started before the period reaching into it, a channel without values
    // on some lines, a comment between runs: cold and warm readings give the days and bands that
    // a reading of the points gives.
    const TTimeZoneScope zone("Europe/Berlin");
    QTemporaryDir dir;
    const QDate today(2025, 4, 20);
    QByteArray before = "# start\r\n";
    for (int hour = 20; hour < 24; ++hour)
        before += Line(QDateTime(QDate(2025, 2, 28), QTime(hour, 0)), "10.5,11.5");
    before += Line(QDateTime(QDate(2025, 3, 1), QTime(0, 30)), "9.25,");
    before += Line(QDateTime(QDate(2025, 3, 1), QTime(1, 30)), "8.75,12.0,3.5");
    ASSERT_NO_FATAL_FAILURE(WriteFinishedLog(LogPath(dir.path(), QDate(2025, 2, 28)), before, QDate(2025, 3, 1)));

    for (int d = 10; d <= 31; ++d) {
        const QDate day(2025, 3, d);
        if (d == 15 || d == 16)
            continue; // two days without logs: a gap in the bands
        QByteArray text = "# start\r\n";
        for (int minute = 0; minute < 24 * 60; minute += 7) {
            const double value = 15 + 5 * std::sin(d * 0.7 + minute / 200.0);
            const QByteArray ch2 = minute % 3 == 0 ? QByteArray() : QByteArray::number(value + 2, 'f', 1);
            text +=
                Line(QDateTime(day, QTime(minute / 60, minute % 60)), QByteArray::number(value, 'f', 1) + "," + ch2);
            if (minute == 700)
                text += "# port lost\r\n";
        }
        if (d == 20) // a run past midnight: its last lines are the 21st's
            for (int hour = 0; hour < 3; ++hour)
                text += Line(QDateTime(day.addDays(1), QTime(hour, 15)), "40.0,41.0");
        ASSERT_NO_FATAL_FAILURE(WriteFinishedLog(LogPath(dir.path(), day), text, day));
    }
    const QDate from(2025, 3, 1), to(2025, 3, 31);
    const TLogData plain = ReadLogFolder(dir.path(), from, to);
    const qint64 fromMSecs = DayStartMSecs(from), toMSecs = DayStartMSecs(to.addDays(1));
    const std::vector<TDaySummary> want = SummarizeDays(plain.Points, fromMSecs, toMSecs);
    ASSERT_FALSE(want.empty());

    TDayCache cache;
    for (const char* reading : {"cold", "warm"}) {
        SCOPED_TRACE(reading);
        const TChartDays days = ReadChartDays(dir.path(), from, to, today, cache);
        EXPECT_EQ(days.FilesRead + days.FilesFromCache, plain.FilesRead);
        ASSERT_EQ(days.Days.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            for (size_t c = 0; c < size_t(LogChannels); ++c) {
                const TChannelDay &got = days.Days[i].Channels[c], &w = want[i].Channels[c];
                EXPECT_EQ(days.Days[i].Day, want[i].Day);
                EXPECT_EQ(got.Count, w.Count) << want[i].Day.toString().toStdString() << " CH" << c + 1;
                EXPECT_DOUBLE_EQ(got.Sum, w.Sum);
                EXPECT_EQ(got.Low, w.Low);
                EXPECT_EQ(got.High, w.High);
            }
        for (int channel = 0; channel < LogChannels; ++channel) {
            const std::vector<TDayBand> bands = BandsOfDays(days.Days, channel, from, to);
            const std::vector<TDayBand> direct = DailyBands(plain.Points, channel, fromMSecs, toMSecs);
            ASSERT_EQ(bands.size(), direct.size()) << "CH" << channel + 1;
            for (size_t i = 0; i < bands.size(); ++i) {
                EXPECT_EQ(bands[i].Key, direct[i].Key);
                EXPECT_EQ(std::isnan(bands[i].Mean), std::isnan(direct[i].Mean));
                if (!std::isnan(direct[i].Mean)) {
                    EXPECT_EQ(bands[i].Low, direct[i].Low);
                    EXPECT_DOUBLE_EQ(bands[i].Mean, direct[i].Mean);
                    EXPECT_EQ(bands[i].High, direct[i].High);
                }
            }
        }
    }
    EXPECT_EQ(cache.Files(), plain.FilesRead);

    // Two readings at once into one cache (the page's reading thread and another): both find
    // and keep the same days.
    TDayCache shared;
    TChartDays one, other;
    std::thread first([&] { one = ReadChartDays(dir.path(), from, to, today, shared); });
    std::thread second([&] { other = ReadChartDays(dir.path(), from, to, today, shared); });
    first.join();
    second.join();
    for (const TChartDays* days : {&one, &other}) {
        ASSERT_EQ(days->Days.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(days->Days[i].Channels[0].Count, want[i].Channels[0].Count);
    }
    EXPECT_EQ(shared.Files(), plain.FilesRead);
}
