// Reading the measurement logs back: lines to points, segments, files of a period, notes.
#include "data/LogReader.h"
#include "support/Files.h"
#include "support/TimeZoneScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

qint64 At(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

// A point as the table writes it: its time, its four values (NaN: none) and its segment flag.
struct TExpected {
    qint64 Time;
    std::array<float, 4> Values;
    bool NewSegment;
};

std::vector<TLogPoint> ParseText(const QByteArray& text, qsizetype chunk)
{
    std::vector<TLogPoint> points;
    TLocalTimes times;
    TLogParser parser(points, times);
    for (qsizetype i = 0; i < text.size(); i += chunk)
        parser.Feed(QByteArrayView(text).sliced(i, std::min(chunk, text.size() - i)));
    parser.Finish();
    return points;
}

// The text fed in two pieces, cut at `cut`.
std::vector<TLogPoint> ParseCutAt(const QByteArray& text, qsizetype cut)
{
    std::vector<TLogPoint> points;
    TLocalTimes times;
    TLogParser parser(points, times);
    parser.Feed(QByteArrayView(text).first(cut));
    parser.Feed(QByteArrayView(text).sliced(cut));
    parser.Finish();
    return points;
}

std::vector<qint64> Times(const std::vector<TLogPoint>& points)
{
    std::vector<qint64> times;
    for (const TLogPoint& point : points)
        times.push_back(point.Time);
    return times;
}

void ExpectPoints(const std::vector<TLogPoint>& points, const std::vector<TExpected>& expected, const char* where)
{
    ASSERT_EQ(points.size(), expected.size()) << where;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].Time, expected[i].Time) << where << " point " << i;
        EXPECT_EQ(points[i].NewSegment, expected[i].NewSegment) << where << " point " << i;
        for (size_t c = 0; c < 4; ++c) {
            if (std::isnan(expected[i].Values[c]))
                EXPECT_TRUE(std::isnan(points[i].Values[c])) << where << " point " << i << " channel " << c + 1;
            else
                EXPECT_FLOAT_EQ(points[i].Values[c], expected[i].Values[c])
                    << where << " point " << i << " channel " << c + 1;
        }
    }
}

} // namespace

TEST(LogReader, LinesToPoints)
{
    // One file as the program writes it, with the cases the reader must get right.
    const QByteArray text =
        "# Vorn meter Version0.05 with VORN-TM 1\r\n"     // going online
        "2024/05/01 23:58:00,20.5,21.5,22.5,23.5\r\n"     // four channels
        "2024/05/01 23:59:00,+20.6, -1.5 ,1e1,23.6\r\r\n" // signs, blanks, exponent, a CR more
        "2024/05/02 00:00:00,20.7,ERR,22.7,23.7\r\n"      // past midnight: its own stamp; one field no number
        "2024/05/02 00:01:00,GetTemp\r\n"                 // diagnostic line: no point
        "2024/05/02 00:02:00,20.8,21.8,\r\n"              // output mode on: channel 4 gone, 3 empty
        "2024/5/02 00:03:00,1,2,3,4\r\n"                  // broken stamp
        "2024/02/30 00:03:00,1,2,3,4\r\n"                 // no such day
        "# Vorn meter Version0.05 with VORN-TM 1\r\n"     // a second start on the same day
        "2024/05/02 08:00:00,19.0,20.0,21.0\r\n"
        "2024/05/02 08:01:00,nan,inf,0x1A,1.\r\n" // only "1." is a number
        "2024/05/02 08:01:30,1e39,\t5,5 ,\r\n"    // beyond a float; a tab is no blank: only "5 "
        "2024/05/02 08:02:00,19.1,20.1,21";       // being written: no LF yet
    const std::vector<TExpected> expected = {
        {At(2024, 5, 1, 23, 58, 0), {20.5f, 21.5f, 22.5f, 23.5f}, true},
        {At(2024, 5, 1, 23, 59, 0), {20.6f, -1.5f, 10.f, 23.6f}, false},
        {At(2024, 5, 2, 0, 0, 0), {20.7f, NaN, 22.7f, 23.7f}, false},
        {At(2024, 5, 2, 0, 2, 0), {20.8f, 21.8f, NaN, NaN}, false},
        {At(2024, 5, 2, 8, 0, 0), {19.0f, 20.0f, 21.0f, NaN}, true},
        {At(2024, 5, 2, 8, 1, 0), {NaN, NaN, NaN, 1.f}, false},
        {At(2024, 5, 2, 8, 1, 30), {NaN, NaN, 5.f, NaN}, false},
    };
    // Whole, and cut into chunks anywhere (lines split between reads).
    for (qsizetype chunk : {text.size(), qsizetype(1), qsizetype(7), qsizetype(64)})
        ExpectPoints(ParseText(text, chunk), expected, ("chunk " + std::to_string(chunk)).c_str());
}

TEST(LogReader, ALineTornByAPowerCutIsSkipped)
{
    // The log syncs every line, so a power cut tears at most the line being written, at the end
    // of the file: cut off anywhere, or left as zeros where the file grew but its data did not
    // reach the disk. The next run then writes its connection comment on behind it.
    const QByteArray before = "# Vorn meter Version0.05 with VORN-TM 1\r\n"
                              "2024/05/01 10:00:00,20.5,21.5\r\n";
    const QByteArray torn = "2024/05/01 10:01:00,20.6,21.6\r\n";
    const QByteArray nextRun = "# Vorn meter Version0.05 with VORN-TM 1\r\n"
                               "2024/05/01 10:05:00,19.0,20.0\r\n";
    const TExpected first{At(2024, 5, 1, 10, 0, 0), {20.5f, 21.5f, NaN, NaN}, true};
    const TExpected afterRestart{At(2024, 5, 1, 10, 5, 0), {19.0f, 20.0f, NaN, NaN}, true};
    // Every cut inside the torn line (none at its LF: that line is whole).
    for (qsizetype cut = 0; cut < torn.size() - 1; ++cut) {
        const QByteArray tail = torn.first(cut);
        SCOPED_TRACE("torn after " + std::to_string(cut) + " bytes");
        ExpectPoints(ParseText(before + tail, 5), {first}, "at the end of the file");
        ExpectPoints(ParseText(before + tail + nextRun, 5), {first, afterRestart}, "with the next run behind it");
        ExpectPoints(ParseText(before + QByteArray(cut, '\0') + nextRun, 5), {first, afterRestart},
                     "zeros in its place");
    }
}

TEST(LogReader, AnOverlongLineIsSkippedWholeHoweverTheTextIsCut)
{
    // A line of MaxLineBytes bytes before its LF is a point; one byte more and it is skipped,
    // whether it arrives whole or cut anywhere.
    auto line = [](const char* stamp, qsizetype bytes, char digit) {
        QByteArray text = QByteArray(stamp) + ",";
        text += QByteArray(bytes - text.size() - 2, ' ') + digit + "\r"; // blanks, then the number
        return text + "\n";
    };
    const QByteArray text = "2024/05/01 10:00:00,1\r\n" + line("2024/05/01 10:01:00", TLogParser::MaxLineBytes, '2')
                            + line("2024/05/01 10:02:00", TLogParser::MaxLineBytes + 1, '8')
                            + "2024/05/01 10:03:00,4\r\n";
    const std::vector<float> expected = {1, 2, 4};
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        std::vector<float> values;
        for (const TLogPoint& point : ParseCutAt(text, cut))
            values.push_back(point.Values[0]);
        ASSERT_EQ(values, expected) << "cut at " << cut;
    }
}

TEST(LogReader, ClockChangesPlaceEveryStampOnceTheSameWayHoweverItIsRead)
{
    // Stamps around the changes, and where they belong in UTC. In a repeated stretch the first
    // pass is the earlier offset, and a stamp going back in time within it the later one.
    auto utc = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
    };
    struct TCase {
        const char* Zone;
        std::vector<const char*> Stamps;
        std::vector<qint64> Utc;
    };
    const std::vector<TCase> cases = {
        {"Europe/Berlin", // 27 Oct 2024: 03:00 CEST back to 02:00 CET
         {"2024/10/27 01:59:00", "2024/10/27 02:30:00", "2024/10/27 02:59:00", "2024/10/27 02:00:00",
          "2024/10/27 02:30:00", "2024/10/27 03:00:00"},
         {utc(2024, 10, 26, 23, 59), utc(2024, 10, 27, 0, 30), utc(2024, 10, 27, 0, 59), utc(2024, 10, 27, 1, 0),
          utc(2024, 10, 27, 1, 30), utc(2024, 10, 27, 2, 0)}},
        {"Europe/Berlin", // 31 Mar 2024: 02:00 CET on to 03:00 CEST
         {"2024/03/31 01:59:00", "2024/03/31 03:00:00", "2024/03/31 03:30:00"},
         {utc(2024, 3, 31, 0, 59), utc(2024, 3, 31, 1, 0), utc(2024, 3, 31, 1, 30)}},
        {"Australia/Lord_Howe", // 6 Oct 2024: 02:00 (+10:30) on to 02:30 (+11)
         {"2024/10/06 01:59:00", "2024/10/06 02:30:00", "2024/10/06 02:45:00", "2024/10/06 03:10:00"},
         {utc(2024, 10, 5, 15, 29), utc(2024, 10, 5, 15, 30), utc(2024, 10, 5, 15, 45), utc(2024, 10, 5, 16, 10)}},
        {"Australia/Lord_Howe", // 7 Apr 2024: 02:00 (+11) back to 01:30 (+10:30)
         {"2024/04/07 01:29:00", "2024/04/07 01:45:00", "2024/04/07 01:59:00", "2024/04/07 01:30:00",
          "2024/04/07 01:45:00", "2024/04/07 02:00:00"},
         {utc(2024, 4, 6, 14, 29), utc(2024, 4, 6, 14, 45), utc(2024, 4, 6, 14, 59), utc(2024, 4, 6, 15, 0),
          utc(2024, 4, 6, 15, 15), utc(2024, 4, 6, 15, 30)}},
    };
    for (const TCase& c : cases) {
        const TTimeZoneScope zone(c.Zone);
        QByteArray text;
        for (const char* stamp : c.Stamps)
            text += QByteArray(stamp) + ",20.5\r\n";
        const std::string where = std::string(c.Zone) + " " + c.Stamps.front();
        EXPECT_EQ(Times(ParseText(text, text.size())), c.Utc) << where << ", whole";
        EXPECT_EQ(Times(ParseText(text, 5)), c.Utc) << where << ", in chunks";
        // Followed as it grows: a parser of its own for the lines after each line, going on
        // from the stamp the reading before it placed last.
        for (size_t split = 1; split < c.Stamps.size(); ++split) {
            const qsizetype at = qsizetype(split) * (text.size() / qsizetype(c.Stamps.size()));
            std::vector<TLogPoint> before, after;
            TLocalTimes readTimes, liveTimes;
            TLogParser reading(before, readTimes);
            reading.Feed(QByteArrayView(text).first(at));
            ASSERT_TRUE(readTimes.LastTime().has_value());
            liveTimes.ContinueAfter(*readTimes.LastTime());
            TLogParser live(after, liveTimes);
            live.Feed(QByteArrayView(text).sliced(at));
            std::vector<qint64> joined = Times(before);
            for (qint64 t : Times(after))
                joined.push_back(t);
            EXPECT_EQ(joined, c.Utc) << where << ", followed from line " << split;
        }
    }
}

TEST(LogReader, LogFileNames)
{
    EXPECT_EQ(LogFileDate("vorn240501.csv"), QDate(2024, 5, 1));
    EXPECT_EQ(LogFileDate("vorn000229.csv"), QDate(2000, 2, 29));
    for (const char* other : {"vorn240501.txt", "vorn24050.csv", "vorn2405011.csv", "xvorn24050.csv", "vorn240231.csv",
                              "vorn24a501.csv", "vornmeter.csv", "vorn240501.csv~"})
        EXPECT_FALSE(LogFileDate(other).isValid()) << other;
}

TEST(LogReader, GapsMuchLongerThanTheSpacingAroundThemBreakTheLine)
{
    // Minutes of the points; the expected breaks.
    struct TCase {
        const char* Name;
        std::vector<int> Minutes;
        std::vector<bool> Breaks;
    };
    const std::vector<TCase> cases = {
        {"steady", {0, 1, 2, 3}, {true, false, false, false}},
        {"one missed reply", {0, 1, 3, 4}, {true, false, false, false}},
        {"an outage", {0, 1, 2, 60, 61, 62}, {true, false, false, true, false, false}},
        {"interval raised from 1 to 10", {0, 1, 2, 12, 22, 32}, {true, false, false, false, false, false}},
        {"a measurement by hand between ticks", {0, 10, 11, 20, 30}, {true, false, false, false, false}},
        {"two points only", {0, 500}, {true, false}},
        {"outage at the end", {0, 1, 2, 100}, {true, false, false, true}},
        {"measured by hand within seconds, then a tick", {0, 0, 0, 1}, {true, false, false, false}},
        {"three missed replies at the shortest interval", {0, 1, 2, 6, 7}, {true, false, false, true, false}},
    };
    for (const TCase& c : cases) {
        std::vector<TLogPoint> points;
        for (int minute : c.Minutes) {
            TLogPoint point;
            point.Time = qint64(minute) * 60000;
            points.push_back(point);
        }
        points.front().NewSegment = true;
        // Marked at once, as a reading does, and point by point, as a chart followed live does.
        std::vector<TLogPoint> live;
        for (const TLogPoint& point : points) {
            live.push_back(point);
            MarkGapBreaks(live, GapRecheckFrom(live.size() - 1));
        }
        MarkGapBreaks(points);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].Breaks(), c.Breaks[i]) << c.Name << " point " << i;
            EXPECT_EQ(live[i].Breaks(), c.Breaks[i]) << c.Name << " point " << i << ", followed live";
        }
    }
}

TEST(LogReader, AFolderForAPeriod)
{
    QTemporaryDir dir;
    // A run started on 30 April that went on past midnight into 1 May, a file of 1 May, a later
    // file, a file of another name, an old file, and a file that cannot be read.
    WriteWholeFile(dir.filePath("vorn240430.csv"), "# start\r\n2024/04/30 23:59:00,1\r\n2024/05/01 00:00:00,2\r\n"
                                                   "2024/05/01 00:01:00,3\r\n");
    WriteWholeFile(dir.filePath("vorn240501.csv"), "# start\r\n2024/05/01 12:00:00,4\r\n2024/05/01 12:01:00,5\r\n");
    WriteWholeFile(dir.filePath("vorn240503.csv"), "2024/05/03 00:00:00,6\r\n");
    WriteWholeFile(dir.filePath("vorn240501.csv.bak"), "2024/05/01 13:00:00,99\r\n");
    WriteWholeFile(dir.filePath("notes240501.csv"), "2024/05/01 13:00:00,99\r\n");
    WriteWholeFile(dir.filePath("vorn240420.csv"), "2024/04/20 10:00:00,98\r\n");
    QDir(dir.path()).mkdir("vorn240502.csv"); // a folder by a log's name
    const QString unreadable = dir.filePath("vorn240429.csv");
    WriteWholeFile(unreadable, "2024/05/01 06:00:00,97\r\n");
    QFile::setPermissions(unreadable, QFileDevice::Permissions());
    const bool canReadAnyway = QFile(unreadable).open(QIODevice::ReadOnly); // root reads every file

    EXPECT_EQ(LogFilesFor(dir.path(), QDate(2024, 5, 1), QDate(2024, 5, 2)),
              QStringList({unreadable, dir.filePath("vorn240430.csv"), dir.filePath("vorn240501.csv")}))
        << "the old file ends before the period; the later one starts after it";

    const TLogData data = ReadLogFolder(dir.path(), QDate(2024, 5, 1), QDate(2024, 5, 1));
    std::vector<float> values;
    std::vector<bool> breaks;
    for (const TLogPoint& point : data.Points) {
        values.push_back(point.Values[0]);
        breaks.push_back(point.NewSegment);
    }
    if (canReadAnyway) {
        EXPECT_EQ(values, (std::vector<float>{2, 3, 97, 4, 5})) << "in time order";
        EXPECT_TRUE(data.Notes.isEmpty());
    } else {
        EXPECT_EQ(values, (std::vector<float>{2, 3, 4, 5}));
        EXPECT_EQ(breaks, (std::vector<bool>{true, false, true, false}));
        ASSERT_EQ(data.Notes.size(), 1);
        EXPECT_TRUE(data.Notes[0].contains("vorn240429.csv")) << data.Notes[0].toStdString();
    }

    // Everything: invalid dates mean no limit.
    EXPECT_EQ(ReadLogFolder(dir.path(), QDate(), QDate()).Points.size(), canReadAnyway ? 8u : 7u);
}

TEST(LogReader, ACancelledReadingReadsNothingMore)
{
    QTemporaryDir dir;
    constexpr int Files = 60;
    for (int d = 0; d < Files; ++d) {
        const QDate day = QDate(2024, 1, 1).addDays(d);
        QByteArray text;
        for (int minute = 0; minute < 100; ++minute)
            text += QDateTime(day, QTime(8, 0).addSecs(minute * 60)).toString("yyyy/MM/dd HH:mm:ss,").toLatin1()
                    + "20.5\r\n";
        WriteWholeFile(dir.filePath("vorn" + day.toString("yyMMdd") + ".csv"), text);
    }
    // Cancelled before it starts: no byte is read, and no progress is reported.
    std::atomic<bool> cancel{true};
    bool progress = false;
    TReadControl control;
    control.Cancel = &cancel;
    control.Progress = [&](int, int) { progress = true; };
    const TLogData data = ReadLogFolder(dir.path(), QDate(), QDate(), control);
    EXPECT_TRUE(data.Cancelled);
    EXPECT_EQ(data.BytesRead, 0);
    EXPECT_EQ(data.FilesRead, 0);
    EXPECT_TRUE(data.Points.empty());
    EXPECT_FALSE(progress);

    // Not cancelled: every file.
    const TLogData whole = ReadLogFolder(dir.path(), QDate(), QDate());
    EXPECT_FALSE(whole.Cancelled);
    EXPECT_EQ(whole.FilesRead, Files);
    EXPECT_GT(whole.BytesRead, 0);
    EXPECT_EQ(whole.Points.size(), size_t(Files) * 100);
}
