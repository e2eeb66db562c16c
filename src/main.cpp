// The program's entry: reads the command line before anything needs a display, then runs the
// logger with its window (the main window first, whose start-up may go online at once, then the
// two dialogs) or without one (--headless), and the event loop until the main window closes.
#include "app/ChartLoader.h"
#include "app/CommandLine.h"
#include "app/DisplayStart.h"
#include "app/ErrorLines.h"
#include "app/ServiceNotify.h"
#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "data/MeasurementLog.h"
#include "data/ProgramPaths.h"
#include "dialogs/AboutBox.h"
#include "dialogs/Artwork.h"
#include "dialogs/ExportFileDataForm.h"
#include "main/Form1.h"
#include "main/TrayResidence.h"
#include "publish/MqttClient.h"
#include "publish/Publishers.h"
#include "widgets/EventGuard.h"
#include "widgets/Fonts.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>

namespace {

QStringList ArgumentsAfterProgramName(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments += QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// One line on standard error, as the errors of a logger without a window are written: behind the
// time, or behind its priority where standard error is the journal.
void PrintLine(const QString& text, TPriority priority = TPriority::Info)
{
    WriteServiceLine(priority, text);
}

QString PortAndDevice(const TForm1& form)
{
    return QString::fromUtf8(form.RS232.FPortName) + QStringLiteral(" (") + QString::fromUtf8(form.RS232.DevicePath())
           + QLatin1Char(')');
}

// The link's state in words, for the service manager's status line (systemctl status).
QString ServiceStatusText(const TForm1& form)
{
    QString text;
    switch (form.Link()->State()) {
    case TLinkState::TState::Offline:
        text = QStringLiteral("offline");
        break;
    case TLinkState::TState::GoingOnline:
        text = QStringLiteral("going online on ") + PortAndDevice(form);
        break;
    case TLinkState::TState::Online:
        text = QStringLiteral("online on ") + PortAndDevice(form);
        break;
    case TLinkState::TState::Waiting:
    case TLinkState::TState::Trying:
        text = form.PortLost()
                   ? PortAndDevice(form) + QStringLiteral(" lost, waiting for the device")
                   : QStringLiteral("going online failed, waiting for the device on ") + PortAndDevice(form);
        break;
    case TLinkState::TState::Closed:
        text = QStringLiteral("ending");
        break;
    }
    if (const int lost = LostLogLines().Count; lost > 0)
        text += QStringLiteral("; %1 log line(s) lost, the log cannot be written").arg(lost);
    return text;
}

// Where the Prometheus endpoint listens, when it does: "http://127.0.0.1:9101/metrics".
QString MetricsAddress(const TForm1& form)
{
    const quint16 port = form.Publishers()->MetricsPort();
    if (port == 0 || !form.IniFile)
        return {};
    QString host = LoadMetricsSettings(*form.IniFile).Address;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/metrics").arg(host).arg(port);
}

// Why the logger ends, for its last line.
QString EndReason()
{
    switch (LastShutdownSignal()) {
    case SIGTERM:
        return QStringLiteral(" (SIGTERM)");
    case SIGINT:
        return QStringLiteral(" (SIGINT)");
    default:
        return {};
    }
}

// Without a window the program must never try the desktop's platform plugin (there may be no
// display at all): the offscreen plugin, which ships with Qt's base, is chosen before the
// application object exists, whatever the environment asks for.
void ChooseHeadlessPlatform()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME"); // a desktop theme plugin may itself want a display
}

// A window start that found a logger without a window (--headless, a service) on its settings
// file: said in a box and on standard error, with how to stop that logger, rather than ending
// silently.
void TellThatALoggerWithoutAWindowRuns(const QString& settingsFile)
{
    PrintLine(QStringLiteral("vornmeter: a logger without a window (vornmeter --headless) already runs for %1; "
                             "stop it first (as a service: systemctl --user stop vornmeter)")
                  .arg(settingsFile));
    QMessageBox::information(
        nullptr, QStringLiteral("Vornmeter"),
        QStringLiteral(
            "この設定ファイルでは、ウィンドウのないロガー (vornmeter --headless) がすでに動いています。\n%1\n\n"
            "ウィンドウで使うには、先にそのロガーを止めてください。\n"
            "サービスとして動いているときは: systemctl --user stop vornmeter")
            .arg(settingsFile));
}

// The logger, with its window or without. Ends with status 0 when the main window closes, also
// by SIGTERM or SIGINT (the close query runs first).
// The event loop until the logger has closed; then a moment for the broker connections, which
// deliver their last "offline" on their own threads.
int RunEventLoop()
{
    const int status = QApplication::exec();
    TMqttClient::AwaitAllEnded(3000);
    return status;
}

int RunLogger(int& argc, char** argv, TStartMode mode)
{
    const bool headless = mode == TStartMode::Headless;
    if (headless)
        ChooseHeadlessPlatform();
    // A window needs a display: without one the start ends with one line and status 1.
    std::optional<TDisplayStartGuard> displayGuard;
    if (!headless)
        displayGuard.emplace();
    QApplication app(argc, argv);
    displayGuard.reset();
    QApplication::setApplicationName(QStringLiteral("Vornmeter"));
    // The main window decides when the program ends (its close query), also while it is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    InstallProgramIcon(); // before start-up, which puts the icon into the notification area
    if (headless)
        ShowErrorsOnStandardError();

    const TProgramPaths paths = ProgramPathsFor(QCoreApplication::applicationFilePath());
    // One logger per settings file, with or without a window: a later start hands over to the
    // running one (which shows its window, if it has one) and ends.
    TSingleInstance instance(paths.SettingsFile);
    instance.HasWindow = !headless;
    const TSingleInstance::TClaim claim = instance.Claim();
    switch (claim) {
    case TSingleInstance::TClaim::Handed:
    case TSingleInstance::TClaim::HandedToHeadless:
        if (headless)
            PrintLine(QStringLiteral("vornmeter --headless: a logger already runs for %1; this start ends")
                          .arg(paths.SettingsFile),
                      TPriority::Warning);
        else if (claim == TSingleInstance::TClaim::HandedToHeadless)
            TellThatALoggerWithoutAWindowRuns(paths.SettingsFile);
        return 0;
    case TSingleInstance::TClaim::Unknown:
        // Never kept from logging by what is in the way of the claim; said where it is seen.
        PrintLine(QStringLiteral("vornmeter: cannot make sure that no other logger runs for %1 (%2); this one runs on")
                      .arg(paths.SettingsFile, instance.Problem()),
                  TPriority::Warning);
        break;
    case TSingleInstance::TClaim::First:
        break;
    }

    // Started by systemd as a notify service: told when the logger is ready, how its link is, that
    // its event loop runs (the watchdog) and when it stops. Without NOTIFY_SOCKET it does nothing.
    // Made before the window, which tells it of changes until its end.
    TServiceNotifier notifier;
    notifier.OnProblem = [](const QString& problem) {
        PrintLine(QStringLiteral("vornmeter: cannot notify the service manager (%1)").arg(problem), TPriority::Warning);
    };
    TForm1 form(paths);
    // From the moment the window is asked to close, a new start becomes the next logger.
    instance.ReleaseOnClose(&form);
    if (headless)
        instance.OnShowRequest = [] {
            PrintLine(QStringLiteral("another start of vornmeter was turned away: this logger runs without a window"));
        };
    else
        instance.OnShowRequest = [&form] { form.Tray()->ShowWindow(); };
    form.OnStateChanged = [&notifier, &form] { notifier.Status(ServiceStatusText(form)); };
    // Closing the main window ends the program, also when it was hidden in the tray.
    // A close during start-up (a signal during the online step's waits) ends the program before
    // the event loop starts: a quit asked for before then would be forgotten.
    bool closed = false;
    form.OnClosed = [&closed, &notifier] {
        closed = true;
        notifier.Stopping();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    CloseOnShutdownRequests(&form);
    if (headless) { // where its files are, for the journal; from here on a signal ends it in order
        PrintLine(
            QStringLiteral("vornmeter --headless: settings %1, logs in %2").arg(paths.SettingsFile, paths.LogFolder));
        // What the window would show of the link (a failed start and its waiting, a lost port,
        // its return) goes where the errors go: one line per change, none per tick or try. A
        // line that says the device is not there is a warning.
        form.OnLinkShown = [&form](const QString& line) {
            PrintLine(line, form.Link()->State() == TLinkState::TState::Online ? TPriority::Info : TPriority::Warning);
        };
        form.OnOnline = [&form] {
            PrintLine(QStringLiteral("vornmeter --headless: online on ") + PortAndDevice(form));
        };
    }
    RunGuarded([&] { form.FormCreate(mode); });
    if (!closed) {
        if (const QString metrics = MetricsAddress(form); headless && !metrics.isEmpty())
            PrintLine(QStringLiteral("vornmeter --headless: metrics at ") + metrics);
        // Online or waiting for the device: started, as far as the service manager is concerned.
        notifier.Status(ServiceStatusText(form));
        notifier.Ready();
    }
    if (headless) { // no window, no dialogs: nothing can open them
        const int status = closed ? 0 : RunEventLoop();
        TMqttClient::AwaitAllEnded(3000); // (after a close during start-up, too)
        PrintLine(QStringLiteral("vornmeter --headless: ends") + EndReason());
        return status;
    }
    if (closed) {
        TMqttClient::AwaitAllEnded(3000);
        return 0;
    }

    TAboutBox aboutBox(&form);
    TExportFileDataForm exportDialog(&form);
    form.AboutBox = &aboutBox;
    form.ExportFileDataForm = &exportDialog;

    if (form.StartHidden())
        form.Tray()->StartHidden();
    else
        form.show();
    return RunEventLoop();
}

// ---- --chart: the chart drawn into a file, without a window (it needs no display either).
int RunChart(int& argc, char** argv, const TCommandLine& commandLine)
{
    ChooseHeadlessPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornmeter"));
    InstallFontSubstitutions();
    QString problem;
    const std::optional<TChartEntries> chart = ChartEntries(&problem);
    if (!chart) {
        Print(stderr, QStringLiteral("vornmeter: the chart module cannot be loaded: %1\n").arg(problem));
        return 1;
    }
    TChartRequest request;
    request.File = commandLine.ChartFile;
    request.From = commandLine.From;
    request.To = commandLine.To;
    request.LogFolder = commandLine.LogFolder;
    return chart->RunCommand(request);
}
// ---- end of --chart

} // namespace

int main(int argc, char** argv)
{
    const TCommandLine commandLine = ParseCommandLine(ArgumentsAfterProgramName(argc, argv));
    switch (commandLine.Mode) {
    case TRunMode::Help:
        Print(stdout, CommandLineHelp());
        return 0;
    case TRunMode::Version:
        Print(stdout, VersionLine() + QLatin1Char('\n'));
        return 0;
    case TRunMode::Error:
        Print(stderr, QStringLiteral("vornmeter: %1\nTry vornmeter --help.\n").arg(commandLine.Error));
        return WrongArgumentsStatus;
    case TRunMode::Chart:
        return RunChart(argc, argv, commandLine);
    case TRunMode::Headless:
        return RunLogger(argc, argv, TStartMode::Headless);
    case TRunMode::Window:
        break;
    }
    return RunLogger(argc, argv, TStartMode::Window);
}
