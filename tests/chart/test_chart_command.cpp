// The chart command: pictures of a period from a log folder, and its failures.
#include "chart/ChartCommand.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

class ChartCommand : public ::testing::Test {
protected:
    QTemporaryDir Logs;
    QTemporaryDir Out;
    QString Messages;
    QTextStream Errors{&Messages};

    void SetUp() override
    {
        // Two days of measurements, ten minutes apart.
        for (const QDate& day : {QDate(2024, 5, 1), QDate(2024, 5, 2)}) {
            QFile file(Logs.filePath("vorn" + day.toString("yyMMdd") + ".csv"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("# Vorn meter Version0.05 with VORN-TM 1\r\n");
            for (int minute = 0; minute < 24 * 60; minute += 10)
                file.write(QDateTime(day, QTime(minute / 60, minute % 60)).toString("yyyy/MM/dd HH:mm:ss,").toLatin1()
                           + QByteArray::number(20 + minute % 70 / 10.0) + ",21.5,22.5\r\n");
        }
    }
    int Run(const QString& name, const QDate& from, const QDate& to, const QString& settingsFile = {})
    {
        return RunChartCommand(Request(Out.filePath(name), from, to, settingsFile));
    }
    TChartRequest Request(const QString& file, const QDate& from, const QDate& to, const QString& settingsFile = {})
    {
        TChartRequest request;
        request.File = file;
        request.From = from;
        request.To = to;
        request.LogFolder = Logs.path();
        request.SettingsFile = settingsFile;
        request.Errors = &Errors;
        return request;
    }
    // Rows of the picture drawn mostly in the threshold lines' middle grey: the lines across.
    static int GreyRows(const QImage& image)
    {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            int grey = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                grey += c.red() == c.green() && c.green() == c.blue() && c.red() >= 100 && c.red() <= 180 ? 1 : 0;
            }
            rows += grey > image.width() / 5 ? 1 : 0;
        }
        return rows;
    }
    QStringList OutFiles() const { return QDir(Out.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(ChartCommand, DrawsPngAndPdf)
{
    ASSERT_EQ(Run("day.png", QDate(2024, 5, 1), QDate(2024, 5, 2)), 0) << Messages.toStdString();
    const QImage image(Out.filePath("day.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1200, 600));
    // The lines are drawn: CH1's red is somewhere in the picture.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
        for (int x = 0; x < image.width() && !red; ++x)
            red = image.pixelColor(x, y) == QColor(0xd6, 0x27, 0x28);
    EXPECT_TRUE(red);

    ASSERT_EQ(Run("Day.PDF", QDate(2024, 5, 1), QDate(2024, 5, 1)), 0) << Messages.toStdString();
    QFile pdf(Out.filePath("Day.PDF"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    EXPECT_TRUE(Messages.isEmpty()) << Messages.toStdString();
    EXPECT_EQ(OutFiles(), QStringList({"Day.PDF", "day.png"})) << "no temporary file left";
}

TEST_F(ChartCommand, APeriodWithoutMeasurementsStillGivesAChartAndSaysWhatWasRead)
{
    ASSERT_EQ(Run("empty.png", QDate(2023, 1, 1), QDate(2023, 1, 31)), 0) << Messages.toStdString();
    EXPECT_FALSE(QImage(Out.filePath("empty.png")).isNull());
    EXPECT_TRUE(Messages.contains(QDir::toNativeSeparators(Logs.path()))) << Messages.toStdString();
    EXPECT_TRUE(Messages.contains("2023-01-01 to 2023-01-31")) << Messages.toStdString();
}

TEST_F(ChartCommand, DrawsTheThresholdLinesTheWindowDraws)
{
    // The window draws them while the output mode and the automatic switching are both on.
    struct TCase {
        const char* Settings;
        bool Lines;
    };
    const TCase cases[] = {
        {"[Vorn meter]\r\nIO=1\r\nAuto=1\r\nTemp1=21\r\nTemp2=20\r\n", true},
        {"[Vorn meter]\r\nIO=1\r\nAuto=0\r\nTemp1=21\r\nTemp2=20\r\n", false},
        {"[Vorn meter]\r\nIO=0\r\nAuto=1\r\nTemp1=21\r\nTemp2=20\r\n", false},
    };
    for (const TCase& c : cases) {
        const QString settings = Out.filePath("vornmeter.ini");
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.Settings);
        file.close();
        ASSERT_EQ(Run("t.png", QDate(2024, 5, 1), QDate(2024, 5, 1), settings), 0) << Messages.toStdString();
        const int rows = GreyRows(QImage(Out.filePath("t.png")));
        EXPECT_EQ(rows > 0, c.Lines) << c.Settings << rows << " grey rows";
    }
}

TEST_F(ChartCommand, FailuresLeaveNoFileAndSayWhy)
{
    // A wrong picture name or period is a usage error (2), as for the command line's others.
    struct TCase {
        QString File;
        QDate From, To;
        QString LogFolder;
        int Status;
        QString Says;
    };
    const QString missingLogs = Out.filePath("no-logs");
    const std::vector<TCase> cases = {
        {Out.filePath("missing-folder/x.png"), QDate(2024, 5, 1), QDate(2024, 5, 1), Logs.path(), 1,
         "missing-folder/x.png: the folder does not exist"},
        {Out.filePath("x.svg"), QDate(2024, 5, 1), QDate(2024, 5, 1), Logs.path(), 2, ".png or .pdf"},
        {Out.filePath("x"), QDate(2024, 5, 1), QDate(2024, 5, 1), Logs.path(), 2, ".png or .pdf"},
        {Out.filePath("x.png"), QDate(2024, 5, 2), QDate(2024, 5, 1), Logs.path(), 2, "after it ends"},
        {Out.path(), QDate(2024, 5, 1), QDate(2024, 5, 1), Logs.path(), 2, ".png or .pdf"}, // a folder
        {Out.filePath("x.png"), QDate(2024, 5, 1), QDate(2024, 5, 1), missingLogs, 1,
         "the log folder " + QDir::toNativeSeparators(missingLogs) + " does not exist"},
    };
    for (const TCase& c : cases) {
        Messages.clear();
        TChartRequest request = Request(c.File, c.From, c.To);
        request.LogFolder = c.LogFolder;
        EXPECT_EQ(RunChartCommand(request), c.Status) << c.File.toStdString();
        EXPECT_TRUE(Messages.startsWith("vornmeter --chart: ")) << Messages.toStdString();
        EXPECT_TRUE(Messages.contains(c.Says)) << Messages.toStdString();
        EXPECT_TRUE(OutFiles().isEmpty()) << OutFiles().join(' ').toStdString();
    }
    // An older picture of that name stays as it was when the new one cannot be made.
    QFile old(Out.filePath("keep.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    EXPECT_NE(Run("keep.png", QDate(2024, 5, 3), QDate(2024, 5, 1)), 0);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

TEST_F(ChartCommand, TheLegendNamesTheChannelsOfTheSettingsFile)
{
    const auto draw = [&](const QByteArray& settingsText, const QString& name) {
        const QString settings = Out.filePath("vornmeter.ini");
        QFile file(settings);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settingsText);
        file.close();
        EXPECT_EQ(Run(name, QDate(2024, 5, 1), QDate(2024, 5, 1), settings), 0) << Messages.toStdString();
        return QImage(Out.filePath(name)).convertToFormat(QImage::Format_RGB32);
    };
    const QImage plain = draw("[Vorn meter]\r\nInterval=10\r\n", "plain.png");
    ASSERT_FALSE(plain.isNull());
    // Without names the legend reads CH1..CH4 as before: the same picture.
    EXPECT_TRUE(draw("[Channels]\r\nName1=\r\n", "unnamed.png") == plain);
    // A name changes the legend under the plot, and nothing above it.
    const QImage named = draw("[Channels]\r\nName1=温室\r\nName3=外気\r\n", "named.png");
    ASSERT_EQ(named.size(), plain.size());
    int firstRow = -1;
    for (int y = 0; y < named.height() && firstRow < 0; ++y)
        for (int x = 0; x < named.width() && firstRow < 0; ++x)
            if (named.pixel(x, y) != plain.pixel(x, y))
                firstRow = y;
    EXPECT_GT(firstRow, named.height() * 9 / 10) << "the first row that differs: " << firstRow;
}
