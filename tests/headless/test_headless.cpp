// The built vornmeter run as a service runs it: --headless, in an environment without any display,
// against the simulated instrument; and the command line of the three programs, answered without
// a display.
#include "VornSimulator.h"
#include "VornSimulatorLink.h"
#include "support/ChildProcess.h"
#include "support/Emulation.h"
#include "support/Files.h"
#include "support/WaitUntil.h"

#include <QDate>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The environment of a machine without a desktop: no display of any kind, no platform chosen.
QProcessEnvironment NoDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME"})
        environment.remove(QLatin1String(name));
    return environment;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines of the form "2026-05-01 13:05:09 text".
const QRegularExpression StampedLine(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} (.*)$"));

// A copy of the program in a folder of its own, which therefore keeps its settings file and
// logs beside it, with COM1 pointed at the simulator (or at a device that does not exist).
class HeadlessTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<TVornSimulator> Sim;
    TChildProcess Program;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(CopyProgram(QStringLiteral(VORN_PROGRAM), Dir.filePath("vornmeter")));
    }
    void TearDown() override
    {
        if (Program.Running()) {
            Program.Kill();
            Program.WaitForFinished(5000);
        }
    }

    void WriteSettings(const QByteArray& lines)
    {
        const QByteArray port = Sim ? QByteArray::fromStdString(Sim->SlavePath()) : QByteArray("/nonexistent/tty");
        QFile file(Dir.filePath("vornmeter.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Vorn meter]\r\n" + lines + "[Ports]\r\nCOM1=" + port + "\r\n");
    }

    void Start(const QProcessEnvironment& environment = NoDisplay())
    {
        FError.clear();
        Program.SetEnvironment(environment);
        Program.SetWorkingDirectory(Dir.path());
        ASSERT_TRUE(Program.Start(Dir.filePath("vornmeter"), {"--headless"}));
    }

    // Sends signal and expects the program to end by itself with status 0.
    void EndWith(int signal)
    {
        ASSERT_EQ(::kill(Program.Pid(), signal), 0);
        ASSERT_TRUE(Program.WaitForFinished(10000)) << "still running after the signal";
        EXPECT_TRUE(Program.ExitedNormally());
        EXPECT_EQ(Program.ExitCode(), 0) << StandardError().toStdString();
    }

    // What the program wrote on standard error so far (kept across calls).
    QByteArray StandardError()
    {
        FError += Program.ReadAllStandardError();
        return FError;
    }
    // The stamped lines on standard error, without their stamps, after the start line.
    QStringList ErrorMessages()
    {
        QStringList messages;
        for (const QString& line : QString::fromUtf8(StandardError()).split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = StampedLine.match(line);
            if (match.hasMatch() && !match.captured(1).startsWith(QLatin1String("vornmeter --headless:")))
                messages << match.captured(1);
        }
        return messages;
    }

    QString LogPath() const { return Dir.filePath("vorn" + QDate::currentDate().toString("yyMMdd") + ".csv"); }
    // Stamped measurement lines of the log.
    int LoggedMeasurements() const
    {
        int count = 0;
        for (const QByteArray& line : ReadFile(LogPath()).split('\n'))
            count += !line.isEmpty() && !line.startsWith('#');
        return count;
    }

private:
    QByteArray FError;
};

} // namespace

TEST_F(HeadlessTest, GoesOnlineLogsAndExportsWithoutAnyDisplayAndEndsOnSigterm)
{
    // Also where the environment names a desktop that is not there: without a window the
    // program never tries the desktop's platform plugin.
    QProcessEnvironment desktopGone = NoDisplay();
    desktopGone.insert("DISPLAY", ":97");
    desktopGone.insert("WAYLAND_DISPLAY", "wayland-97");
    desktopGone.insert("QT_QPA_PLATFORM", "xcb");
    for (const QProcessEnvironment& environment : {NoDisplay(), desktopGone}) {
        SCOPED_TRACE(environment.value("QT_QPA_PLATFORM", "no platform").toStdString());
        Sim = std::make_unique<TVornSimulator>();
        Sim->ScriptTemperatureLines({"21.5,22.0,23.0,24.5"});
        // Run=0: without a window it goes online all the same.
        WriteSettings("Run=0\r\nCH1=1\r\nCH1FileName=" + Dir.filePath("ch1.txt").toUtf8()
                      + "\r\nCH1MsgA=T=\r\nCH1MsgB=C\r\n");
        QFile::remove(LogPath());
        QFile::remove(Dir.filePath("ch1.txt"));
        Start(environment);

        // The whole going-online sequence on the wire, ending with the first measurement.
        ASSERT_TRUE(Sim->WaitForCommands(6, Scaled(20s))) << StandardError().toStdString();
        std::vector<std::string> sent;
        for (const auto& command : Sim->Commands())
            sent.push_back(command.Text);
        EXPECT_EQ(sent, (std::vector<std::string>{"", "VERS", "ANAL", "STAT", "STAT", "TEMP"}));
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(Dir.filePath("ch1.txt")).contains("T=21.5C"); }, 10000))
            << ReadFile(Dir.filePath("ch1.txt")).toStdString();
        const QByteArray log = ReadFile(LogPath());
        EXPECT_TRUE(log.startsWith("# Vorn meter Version0.05 with VORN-TM 1")) << log.toStdString();
        EXPECT_TRUE(log.contains(",21.5,22.0,23.0,24.5\r\n")) << log.toStdString();
        // Nothing publishes: neither the MQTT library nor the TLS libraries it brings are loaded.
        const QByteArray mapped = Program.MappedFiles();
        ASSERT_TRUE(mapped.contains("libQt6Core")) << "the program's own maps";
        EXPECT_FALSE(mapped.contains("libmosquitto"));
        EXPECT_FALSE(mapped.contains("libssl"));
        // Nor anything of a window: no Qt Gui or Widgets, no platform plugin, no font, no windows' module.
        for (const char* windowPart : {"libQt6Gui", "libQt6Widgets", "/platforms/", ".ttf", ".otf", "vornmeter-window"})
            EXPECT_FALSE(mapped.contains(windowPart)) << windowPart;

        EndWith(SIGTERM);
        EXPECT_TRUE(ErrorMessages().isEmpty()) << StandardError().toStdString();
        EXPECT_FALSE(ReadFile(Dir.filePath("vornmeter.ini")).contains("Run=1"));
        Sim.reset();
    }
}

TEST_F(HeadlessTest, AnExportErrorIsOneLineUntilItIsOverAndMeasuringGoesOn)
{
    Sim = std::make_unique<TVornSimulator>();
    // The shortest interval, one minute: the test waits for the second measurement.
    WriteSettings("Interval=1\r\nCH1=1\r\nCH1FileName=" + Dir.filePath("no such folder/ch1.txt").toUtf8() + "\r\n");
    Start();

    ASSERT_TRUE(Sim->WaitForCommands(6, Scaled(20s))) << StandardError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ErrorMessages().size() == 1; }, 10000)) << StandardError().toStdString();
    // The box's lines (the reason, then the channel's file) make one line here.
    const QString expected =
        QStringLiteral("フォルダーが見つかりません CH1 のファイル: ") + Dir.filePath("no such folder/ch1.txt");
    EXPECT_EQ(ErrorMessages(), QStringList{expected});
    // The folder is made: the next measurement a minute later is logged and exported, and the
    // journal says that the export works again.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("no such folder"));
    ASSERT_TRUE(Sim->WaitForCommands(7, Scaled(75s))) << StandardError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ErrorMessages().size() == 2; }, 10000)) << StandardError().toStdString();
    EXPECT_EQ(ErrorMessages(), (QStringList{expected, QStringLiteral("出力ファイルに再び書き込めるようになりました")}));
    EXPECT_EQ(LoggedMeasurements(), 2);

    EndWith(SIGTERM);
}

TEST_F(HeadlessTest, StandardErrorSaysWhatTheWindowShowsOfTheLinkOneLinePerChange)
{
    // The adapter is not plugged in at start; it comes, is pulled out, and comes back.
    const QByteArray link = Dir.filePath("by-id-vorn").toUtf8();
    TVornSimulatorLink adapter(link.toStdString());
    adapter.Unplug();
    QFile file(Dir.filePath("vornmeter.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Vorn meter]\r\nInterval=1\r\n[Ports]\r\nCOM1=" + link + "\r\n");
    file.close();
    Start();
    const QString port = QStringLiteral("COM1 (") + QString::fromUtf8(link) + QStringLiteral(")");
    const auto said = [&](int count) { return WaitUntil([&] { return ErrorMessages().size() >= count; }, 20000); };
    ASSERT_TRUE(said(1)) << StandardError().toStdString();
    EXPECT_TRUE(ErrorMessages().at(0).startsWith("オンラインに失敗しました。 " + port));
    EXPECT_TRUE(ErrorMessages().at(0).endsWith("機器を待っています。"));
    adapter.PlugIn();
    ASSERT_TRUE(said(2)) << StandardError().toStdString();
    EXPECT_EQ(ErrorMessages().at(1), port + " でオンラインになりました。");
    ASSERT_TRUE(WaitUntil([&] { return LoggedMeasurements() == 1; }, 20000));
    adapter.Unplug();
    ASSERT_TRUE(said(3)) << StandardError().toStdString();
    EXPECT_EQ(ErrorMessages().at(2), port + " との接続が切れました。機器を待っています。");
    adapter.PlugIn();
    ASSERT_TRUE(said(4)) << StandardError().toStdString();
    EXPECT_EQ(ErrorMessages().at(3), port + " に再接続しました。");
    // Back and measuring: the measurements say nothing on standard error.
    ASSERT_TRUE(WaitUntil([&] { return LoggedMeasurements() >= 2; }, 20000));
    EXPECT_EQ(ErrorMessages().size(), 4) << StandardError().toStdString();
    EndWith(SIGTERM);
}

TEST_F(HeadlessTest, SigtermOrSigintWhileWaitingForTheInstrumentEndsWithStatusZero)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        WriteSettings("Interval=5\r\n"); // COM1 points at nothing
        Start();
        // Started and waiting: its start line is out.
        ASSERT_TRUE(WaitUntil([&] { return StandardError().contains("vornmeter --headless: settings"); }, 10000));
        // Why it is not online, as the window's status line and tool tip would tell.
        ASSERT_TRUE(WaitUntil([&] { return !ErrorMessages().isEmpty(); }, 10000));
        EXPECT_TRUE(ErrorMessages().constFirst().startsWith("オンラインに失敗しました。 COM1 (/nonexistent/tty)"))
            << StandardError().toStdString();
        EndWith(signal);
        EXPECT_TRUE(ReadFile(Dir.filePath("vornmeter.ini")).contains("Interval=5\r\n"));
    }
}

namespace {

struct TProgramRun {
    const char* Program;
    QStringList Arguments;
    int Status;
    const char* Out; // a part of standard output
    const char* Err; // a part of standard error
};

} // namespace

// No display anywhere: a program that tried to open a window would abort instead of answering.
TEST(CommandLinePrograms, AnswerWithoutADisplay)
{
    const char* vornmeter = VORN_PROGRAM;
    const TProgramRun runs[] = {
        {vornmeter, {"--version"}, 0, "vornmeter 0.05\n", ""},
        {vornmeter, {"--help"}, 0, "--headless", ""},
        {vornmeter, {"--bogus"}, 2, "", "vornmeter: Unknown option 'bogus'.\nTry vornmeter --help.\n"},
        {vornmeter, {"--headless", "--chart", "c.png"}, 2, "", "cannot be used together"},
        {vornmeter, {"--from", "2026-05-01"}, 2, "", "--from needs --chart"},
        {VORN_PORTS_PROGRAM, {"--version"}, 0, "vornmeter-ports 0.05\n", ""},
        {VORN_PORTS_PROGRAM, {"--help"}, 0, "--version", ""},
        {VORN_SIM_PROGRAM, {"--version"}, 0, "vorn-sim 0.05\n", ""},
        {VORN_SIM_PROGRAM, {"--help"}, 0, "--version", ""},
    };
    for (const TProgramRun& run : runs) {
        const std::string what =
            QString::fromUtf8(run.Program).section('/', -1).toStdString() + " " + run.Arguments.join(' ').toStdString();
        TChildProcess process;
        process.SetEnvironment(NoDisplay());
        ASSERT_TRUE(process.Start(QString::fromUtf8(run.Program), run.Arguments)) << what;
        ASSERT_TRUE(process.WaitForFinished(20000)) << what;
        const QByteArray out = process.ReadAllStandardOutput();
        const QByteArray err = process.ReadAllStandardError();
        EXPECT_TRUE(process.ExitedNormally()) << what;
        EXPECT_EQ(process.ExitCode(), run.Status) << what << ": " << err.toStdString();
        EXPECT_TRUE(out.contains(run.Out)) << what << ": " << out.toStdString();
        EXPECT_TRUE(err.contains(run.Err)) << what << ": " << err.toStdString();
        if (run.Status == 0) {
            EXPECT_TRUE(err.isEmpty()) << what << ": " << err.toStdString();
        }
    }
}

TEST_F(HeadlessTest, AnAdapterPluggedInAfterTheStartIsTakenOnline)
{
    // COM1 names a link that is not there yet, as /dev/serial/by-id/... before the adapter is in.
    const QString link = Dir.filePath("adapter");
    {
        QFile file(Dir.filePath("vornmeter.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Vorn meter]\r\nInterval=1\r\n[Ports]\r\nCOM1=" + link.toUtf8() + "\r\n");
    }
    Start();
    ASSERT_TRUE(WaitUntil([&] { return !ErrorMessages().isEmpty(); }, 10000)) << StandardError().toStdString();
    EXPECT_TRUE(ErrorMessages().constFirst().contains("No such file or directory")) << StandardError().toStdString();

    Sim = std::make_unique<TVornSimulator>();
    ASSERT_TRUE(QFile::link(QString::fromStdString(Sim->SlavePath()), link));
    ASSERT_TRUE(Sim->WaitForCommands(6, Scaled(30s))) << StandardError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return LoggedMeasurements() == 1; }, 10000)) << ReadFile(LogPath()).toStdString();
    EndWith(SIGTERM);
}

TEST_F(HeadlessTest, ASecondStartOnTheSameSettingsFileStepsBack)
{
    Sim = std::make_unique<TVornSimulator>();
    WriteSettings("Interval=1\r\n");
    Start();
    ASSERT_TRUE(Sim->WaitForCommands(6, Scaled(20s))) << StandardError().toStdString();

    TChildProcess second;
    second.SetEnvironment(NoDisplay());
    ASSERT_TRUE(second.Start(Dir.filePath("vornmeter"), {"--headless"}));
    ASSERT_TRUE(second.WaitForFinished(20000));
    EXPECT_TRUE(second.ExitedNormally());
    EXPECT_EQ(second.ExitCode(), 0);
    const QByteArray said = second.ReadAllStandardError();
    EXPECT_TRUE(said.contains("a logger already runs for " + Dir.filePath("vornmeter.ini").toUtf8()))
        << said.toStdString();
    EXPECT_EQ(Sim->Commands().size(), 6u) << "the second start never touched the port";
    EXPECT_TRUE(Program.Running());
    EndWith(SIGTERM);
}

// --chart loads the chart module beside the program (a copy of the program finds the one beside
// the copy); without it, one line says so and the status is 1.
TEST_F(HeadlessTest, ChartComesFromTheModuleBesideTheProgramAndItsAbsenceIsOneLine)
{
    for (const bool module : {true, false}) {
        SCOPED_TRACE(module ? "with the module" : "without it");
        QFile::remove(Dir.filePath("vornmeter-chart.so"));
        if (module) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(VORN_CHART_MODULE), Dir.filePath("vornmeter-chart.so")));
        }
        const QString picture = Dir.filePath("chart.png");
        QFile::remove(picture);
        TChildProcess chart;
        chart.SetEnvironment(NoDisplay());
        chart.SetWorkingDirectory(Dir.path());
        ASSERT_TRUE(chart.Start(Dir.filePath("vornmeter"), {"--chart", picture}));
        ASSERT_TRUE(chart.WaitForFinished(30000));
        const QString said = QString::fromLocal8Bit(chart.ReadAllStandardError());
        EXPECT_TRUE(chart.ExitedNormally());
        EXPECT_EQ(chart.ExitCode(), module ? 0 : 1) << said.toStdString();
        EXPECT_EQ(QFile::exists(picture), module);
        if (!module) {
            EXPECT_TRUE(said.contains(
                "vornmeter: the chart module cannot be loaded: " + Dir.filePath("vornmeter-chart.so") + ": not found"))
                << said.toStdString();
        }
    }
}

// The window program where no display can be opened: one line that names the display it tried
// and points at --headless, and status 1 (not Qt's abort).
TEST(WindowWithoutADisplay, EndsWithOneLineNamingTheDisplayAndStatusOne)
{
    struct TCase {
        const char* Display; // "" for none
        const char* Line;
    };
    const TCase cases[] = {
        {"", "vornmeter: no display (DISPLAY and WAYLAND_DISPLAY are not set); vornmeter --headless logs without a "
             "window\n"},
        {":254", "vornmeter: cannot open the display :254 (DISPLAY); vornmeter --headless logs without a window\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Display);
        QTemporaryDir dir;
        ASSERT_TRUE(CopyProgram(QStringLiteral(VORN_PROGRAM), dir.filePath("vornmeter")));
        QProcessEnvironment environment = NoDisplay();
        if (*c.Display)
            environment.insert("DISPLAY", c.Display);
        TChildProcess window;
        window.SetEnvironment(environment);
        ASSERT_TRUE(window.Start(dir.filePath("vornmeter"), {}));
        ASSERT_TRUE(window.WaitForFinished(20000));
        EXPECT_TRUE(window.ExitedNormally());
        EXPECT_EQ(window.ExitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(window.ReadAllStandardError()), QString::fromUtf8(c.Line));
        EXPECT_FALSE(QFile::exists(dir.filePath("vornmeter.ini"))) << "nothing started";
    }
}
