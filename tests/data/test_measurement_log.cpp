// The measurement log: names, stamps, lines and the silent failures.
#include "data/MeasurementLog.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MeasurementLog, FileNameCarriesTheStartDate)
{
    EXPECT_EQ(MakeLogFileName("/opt/vorn", QDate(2024, 5, 1)), QString("/opt/vorn/vorn240501.csv"));
    EXPECT_EQ(MakeLogFileName("/opt/vorn/", QDate(2009, 12, 31)), QString("/opt/vorn/vorn091231.csv"));
    EXPECT_EQ(MakeLogFileName("/x", QDate(2100, 1, 9)), QString("/x/vorn000109.csv"));
}

TEST(MeasurementLog, LinesAreStampedUnlessTheyAreComments)
{
    const QDateTime t(QDate(2024, 5, 1), QTime(13, 5, 9));
    EXPECT_EQ(LogStamp(t), "2024/05/01 13:05:09,");
    EXPECT_EQ(LogStamp(QDateTime(QDate(2024, 4, 30), QTime(0, 0, 1))), "2024/04/30 00:00:01,");
    EXPECT_EQ(LogLine("23.5,24.0", t), "2024/05/01 13:05:09,23.5,24.0\r\n");
    EXPECT_EQ(LogLine("# Vorn meter Version0.05 with VORN-TM 1", t), "# Vorn meter Version0.05 with VORN-TM 1\r\n");
    EXPECT_EQ(LogLine("#23.5", t), "#23.5\r\n") << "a reply that begins with # is a comment line too";
    EXPECT_EQ(LogLine("", t), "");
    EXPECT_EQ(LogLine("★デバッグモード★", t), QByteArray("2024/05/01 13:05:09,★デバッグモード★\r\n"));
}

TEST(MeasurementLog, WriteLogAppendsWholeLines)
{
    QTemporaryDir dir;
    SetLogFileName(dir.filePath("vorn240501.csv"));
    WriteLog("# header");
    WriteLog("");
    WriteLog("21.5,22.0");
    WriteLog("# header");
    const QList<QByteArray> lines = ReadWholeFile(LogFileName).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last LF
    EXPECT_EQ(lines[0], "# header\r");
    EXPECT_TRUE(lines[1].endsWith(",21.5,22.0\r"));
    EXPECT_EQ(lines[1].size(), QByteArray("2024/05/01 13:05:09,21.5,22.0\r").size());
    EXPECT_EQ(lines[2], "# header\r");
    EXPECT_EQ(lines[3], "");
}

TEST(MeasurementLog, AnUnwritableLogLosesTheLineSilentlyAndRecovers)
{
    QTemporaryDir dir;
    // The log's folder does not exist yet, then the log's name is taken by a folder.
    SetLogFileName(dir.filePath("missing/vorn.csv"));
    WriteLog("lost 1");
    ASSERT_TRUE(QDir(dir.path()).mkdir("missing"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("missing/vorn.csv"));
    WriteLog("lost 2");
    ASSERT_TRUE(QDir(dir.path()).rmdir("missing/vorn.csv"));
    WriteLog("# kept");
    EXPECT_EQ(ReadWholeFile(LogFileName), "# kept\r\n");
}
