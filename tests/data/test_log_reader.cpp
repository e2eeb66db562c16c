// Reading the measurement logs back: lines to points, segments, files of a period, notes.
#include "data/LogReader.h"
#include "support/Files.h"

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
    TLocalTimeCache times;
    TLogParser parser(points, times);
    for (qsizetype i = 0; i < text.size(); i += chunk)
        parser.Feed(QByteArrayView(text).sliced(i, std::min(chunk, text.size() - i)));
    parser.Finish();
    return points;
}

void ExpectPoints(const std::vector<TLogPoint>& points, const std::vector<TExpected>& expected, const char* where)
{
    ASSERT_EQ(points.size(), expected.size()) << where;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].FTime, expected[i].Time) << where << " point " << i;
        EXPECT_EQ(points[i].FNewSegment, expected[i].NewSegment) << where << " point " << i;
        for (size_t c = 0; c < 4; ++c) {
            if (std::isnan(expected[i].Values[c]))
                EXPECT_TRUE(std::isnan(points[i].FValues[c])) << where << " point " << i << " channel " << c + 1;
            else
                EXPECT_FLOAT_EQ(points[i].FValues[c], expected[i].Values[c])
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
        "2024/05/02 08:02:00,19.1,20.1,21";       // being written: no LF yet
    const std::vector<TExpected> expected = {
        {At(2024, 5, 1, 23, 58, 0), {20.5f, 21.5f, 22.5f, 23.5f}, true},
        {At(2024, 5, 1, 23, 59, 0), {20.6f, -1.5f, 10.f, 23.6f}, false},
        {At(2024, 5, 2, 0, 0, 0), {20.7f, NaN, 22.7f, 23.7f}, false},
        {At(2024, 5, 2, 0, 2, 0), {20.8f, 21.8f, NaN, NaN}, false},
        {At(2024, 5, 2, 8, 0, 0), {19.0f, 20.0f, 21.0f, NaN}, true},
        {At(2024, 5, 2, 8, 1, 0), {NaN, NaN, NaN, 1.f}, false},
    };
    // Whole, and cut into chunks anywhere (lines split between reads).
    for (qsizetype chunk : {text.size(), qsizetype(1), qsizetype(7), qsizetype(64)})
        ExpectPoints(ParseText(text, chunk), expected, ("chunk " + std::to_string(chunk)).c_str());
}

TEST(LogReader, AnOverlongLineIsSkippedWhole)
{
    QByteArray text = "2024/05/01 10:00:00,1\r\n";
    text += "2024/05/01 10:01:00," + QByteArray(TLogParser::MaxLineBytes * 2, '7') + "\r\n";
    text += "2024/05/01 10:02:00,3\r\n";
    const std::vector<TLogPoint> points = ParseText(text, 1000);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].FValues[0], 3.f);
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
    };
    for (const TCase& c : cases) {
        std::vector<TLogPoint> points;
        for (int minute : c.Minutes) {
            TLogPoint point;
            point.FTime = qint64(minute) * 60000;
            points.push_back(point);
        }
        points.front().FNewSegment = true;
        MarkGapBreaks(points);
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(points[i].FNewSegment, c.Breaks[i]) << c.Name << " point " << i;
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
    for (const TLogPoint& point : data.FPoints) {
        values.push_back(point.FValues[0]);
        breaks.push_back(point.FNewSegment);
    }
    if (canReadAnyway) {
        EXPECT_EQ(values, (std::vector<float>{2, 3, 97, 4, 5})) << "in time order";
        EXPECT_TRUE(data.FNotes.isEmpty());
    } else {
        EXPECT_EQ(values, (std::vector<float>{2, 3, 4, 5}));
        EXPECT_EQ(breaks, (std::vector<bool>{true, false, true, false}));
        ASSERT_EQ(data.FNotes.size(), 1);
        EXPECT_TRUE(data.FNotes[0].contains("vorn240429.csv")) << data.FNotes[0].toStdString();
    }

    // A cancelled reading stops before the next file.
    std::atomic<bool> cancel{true};
    TReadControl control;
    control.FCancel = &cancel;
    EXPECT_TRUE(ReadLogFolder(dir.path(), QDate(2024, 5, 1), QDate(2024, 5, 1), control).FPoints.empty());

    // Everything: invalid dates mean no limit.
    EXPECT_EQ(ReadLogFolder(dir.path(), QDate(), QDate()).FPoints.size(), canReadAnyway ? 8u : 7u);
}
