// Failures that come back at every measurement (a log that cannot be written, an export file
// that cannot be): told once, again when they change and once when they are over, never once a
// measurement, on standard error without a window; the log's also in the tray icon's tip.
#include "data/FileErrors.h"
#include "device/Const.h"
#include "logger/FailureTexts.h"
#include "logger/LongTimer.h"
#include "logger/RecurringError.h"
#include "support/MainWindowFixture.h"
#include "support/WaitUntil.h"
#include "window/TrayResidence.h"

#include <QDate>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <cerrno>

TEST(RecurringError, TellsTheFirstFailureAChangeAndTheEndOnly)
{
    enum TEvent { Fail, Succeed };
    const struct {
        TEvent Event;
        const char* Message;
        bool News;
        bool FailingAfter;
    } steps[] = {
        {Succeed, "", false, false},     // working from the start: nothing to tell
        {Fail, "no folder", true, true}, // starts failing
        {Fail, "no folder", false, true}, {Fail, "no folder", false, true},
        {Fail, "denied", true, true},                                      // another cause
        {Fail, "no folder", true, true},  {Succeed, "", true, false},      // over
        {Succeed, "", false, false},      {Fail, "no folder", true, true}, // back again after a success: news again
    };
    TRecurringError error;
    int i = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(step.Event == Fail ? error.Failed(QString::fromUtf8(step.Message)) : error.Succeeded(), step.News);
        EXPECT_EQ(error.Failing(), step.FailingAfter);
    }
}

namespace {

class FailureReportTest : public MainWindowTest {
protected:
    // Starts the window, or the logger without one, and has it online.
    void StartIn(TStartMode mode)
    {
        Form = std::make_unique<TForm1>(TProgramPaths{SettingsPath(), Dir.path()});
        RunGuarded([&] { Form->FormCreate(mode); });
        if (mode == TStartMode::Window)
            Online();
        else
            Settle(); // the start's first measurement
        ASSERT_TRUE(Form->Logger().OnLine()) << Errors.join('|').toStdString();
    }
    // A tick of the timer, and the end of its measurement.
    void Tick()
    {
        RunGuarded([this] { Form->Logger().Timer1Timer(); });
        Settle();
    }
    static const char* ModeName(TStartMode mode) { return mode == TStartMode::Window ? "window" : "headless"; }
};

} // namespace

TEST_F(FailureReportTest, ARecurringExportErrorIsToldOnceWithoutAWindowAndAtEveryMeasurementInIt)
{
    for (const TStartMode mode : {TStartMode::Window, TStartMode::Headless}) {
        SCOPED_TRACE(ModeName(mode));
        const bool headless = mode == TStartMode::Headless;
        Errors.clear();
        QDir(Path("out")).removeRecursively();
        StartSimulator();
        WriteSettings({"CH1=1", "CH1FileName=" + Path("out/ch1.txt").toUtf8()});
        const QString missing = "フォルダーが見つかりません\nCH1 のファイル: " + Path("out/ch1.txt");
        const QString denied = "ファイルへのアクセスが拒否されました\nCH1 のファイル: " + Path("out/ch1.txt");

        StartIn(mode); // its first measurement fails to export
        Tick();
        Tick();
        QStringList expected = headless ? QStringList{missing} : QStringList{missing, missing, missing};
        EXPECT_EQ(Errors, expected);

        // Another cause is told again; its end is told without a window.
        ASSERT_TRUE(QDir().mkpath(Path("out/ch1.txt")));
        Tick();
        Tick();
        expected += headless ? QStringList{denied} : QStringList{denied, denied};
        EXPECT_EQ(Errors, expected);
        ASSERT_TRUE(QDir().rmdir(Path("out/ch1.txt")));
        Tick();
        Tick();
        if (headless)
            expected += ExportBackText();
        EXPECT_EQ(Errors, expected);
        EXPECT_TRUE(ReadWholeFile(Path("out/ch1.txt")).startsWith("現在の気温"));
        EXPECT_EQ(Sim->Commands().back().Text, "TEMP") << "measuring went on";
        Form.reset();
        Sim.reset();
    }
}

TEST_F(FailureReportTest, LostLogLinesAreToldOnceWithoutAWindowAndInTheTrayTipButNotInTheStatusLine)
{
    const QString log = MakeLogFileName(Dir.path(), QDate::currentDate());
    for (const TStartMode mode : {TStartMode::Window, TStartMode::Headless}) {
        SCOPED_TRACE(ModeName(mode));
        const bool headless = mode == TStartMode::Headless;
        Errors.clear();
        QFile::remove(log);
        StartSimulator();
        WriteSettings({"Interval=10"});
        ASSERT_TRUE(QDir().mkdir(log)); // the log's name is taken: every line is lost
        const QString lost = LogLostText(log, InOutErrorText(EISDIR));

        StartIn(mode);
        Tick();
        Tick();
        QStringList told;
        if (headless)
            told << lost;
        EXPECT_EQ(Errors, told);
        if (!headless) { // no icon without a window
            EXPECT_TRUE(Form->Tray()->ToolTip().endsWith("\nログに書き込めません"))
                << Form->Tray()->ToolTip().toStdString();
        }
        EXPECT_TRUE(Form->StatusText().startsWith('[')) << "the status line shows the measurement as ever";

        ASSERT_TRUE(QDir().rmdir(log));
        Tick();
        Tick();
        if (headless)
            told << LogBackText(log);
        EXPECT_EQ(Errors, told);
        if (!headless) {
            EXPECT_TRUE(Form->Tray()->ToolTip().startsWith("Vorn meter\n"));
            EXPECT_FALSE(Form->Tray()->ToolTip().contains("ログに書き込めません"))
                << Form->Tray()->ToolTip().toStdString();
        }
        EXPECT_TRUE(ReadWholeFile(log).endsWith("\r\n")) << "the lines since are written";
        Form.reset();
        Sim.reset();
    }
}

// Three measurements whose lines could not be written: the window's warning sign says so while it
// lasts, and the log's first line once it can be written again says how many were lost and when.
TEST_F(FailureReportTest, AfterLostLinesTheLogSaysHowManyWereLostAndBetweenWhichTimes)
{
    const QString log = MakeLogFileName(Dir.path(), QDate::currentDate());
    // A build with the diagnostic trace logs the timer and the measurement's start as well.
    constexpr int LinesPerTick = DebugMode ? 3 : 1;
    constexpr int Lost = 3 * LinesPerTick;
    StartSimulator();
    WriteSettings({"Interval=10"});
    StartIn(TStartMode::Window);
    EXPECT_FALSE(Form->StateMarker->isVisibleTo(Form.get()));
    const QByteArray before = ReadWholeFile(log);
    ASSERT_TRUE(before.endsWith("\r\n"));
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_TRUE(QDir().mkdir(log)); // the log's name is taken: every line is lost
    Tick();
    Tick();
    Tick();
    EXPECT_TRUE(Form->StateMarker->isVisibleTo(Form.get()));
    const QString tip = Form->StateMarker->toolTip();
    EXPECT_TRUE(tip.startsWith(LogLostText(log, InOutErrorText(EISDIR)))) << tip.toStdString();
    EXPECT_TRUE(
        tip.contains(QRegularExpression(QStringLiteral("\\n\\d\\d:\\d\\d:\\d\\d から %1 行が失われました$").arg(Lost))))
        << tip.toStdString();
    const TLostLogLines lost = LostLogLines();
    EXPECT_EQ(lost.Count, Lost);

    ASSERT_TRUE(QDir().rmdir(log));
    Tick();
    const QList<QByteArray> lines = ReadWholeFile(log).split('\n');
    ASSERT_EQ(lines.size(), 2 + LinesPerTick) << ReadWholeFile(log).toStdString();
    EXPECT_EQ(lines[0], LostLinesLogLine(lost) + '\r');
    EXPECT_TRUE(QString::fromLatin1(lines[0]).contains(
        QRegularExpression(QStringLiteral("^# %1 lines lost between \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d and "
                                          "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                          "\\(the log could not be written\\)\\r$")
                               .arg(Lost))))
        << lines[0].toStdString();
    EXPECT_TRUE(
        QString::fromLatin1(lines[LinesPerTick]).contains(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d [0-9:]{8},.*\\r$")))
        << "then the measurement: " << lines[LinesPerTick].toStdString();
    EXPECT_FALSE(Form->StateMarker->isVisibleTo(Form.get())) << "over: the sign is gone";
}
