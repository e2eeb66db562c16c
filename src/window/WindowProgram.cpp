// The program with its window: the main window first (whose start-up may go online at once), then
// the two dialogs, and the event loop until the main window closes; and --chart, the chart drawn
// into a file without a window.
#include "window/WindowProgram.h"

#include "app/ChartLoader.h"
#include "app/DisplayStart.h"
#include "app/SingleInstance.h"
#include "app/WindowShutdown.h"
#include "data/ProgramPaths.h"
#include "dialogs/AboutBox.h"
#include "dialogs/Artwork.h"
#include "dialogs/ExportFileDataForm.h"
#include "logger/ErrorLines.h"
#include "logger/EventGuard.h"
#include "publish/MqttClient.h"
#include "web/PageView.h"
#include "widgets/ErrorBox.h"
#include "widgets/Fonts.h"
#include "window/Form1.h"
#include "window/TrayResidence.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <optional>

namespace {

void PrintLine(const QString& text, TPriority priority = TPriority::Info)
{
    WriteServiceLine(priority, text);
}

// The chart needs no display: the offscreen plugin, which ships with Qt's base, is chosen before
// the application object exists, whatever the environment asks for.
void ChooseOffscreenPlatform()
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

// The event loop until the logger has closed; then a moment for the broker connections, which
// deliver their last "offline" on their own threads.
int RunEventLoop()
{
    const int status = QApplication::exec();
    TMqttClient::AwaitAllEnded(3000);
    return status;
}

// The logger with its window. Ends with status 0 when the main window closes, also by SIGTERM or
// SIGINT (the close query runs first).
int RunWindow(int& argc, char** argv)
{
    // A window needs a display: without one the start ends with one line and status 1.
    std::optional<TDisplayStartGuard> displayGuard;
    displayGuard.emplace();
    QApplication app(argc, argv);
    displayGuard.reset();
    QApplication::setApplicationName(QStringLiteral("Vornmeter"));
    // The main window decides when the program ends (its close query), also while it is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    InstallProgramIcon(); // before start-up, which puts the icon into the notification area
    UseErrorBoxes();

    const TProgramPaths paths = ProgramPathsFor(QCoreApplication::applicationFilePath());
    // One logger per settings file, with or without a window: a later start hands over to the
    // running one (which shows its window, if it has one) and ends.
    TSingleInstance instance(paths.SettingsFile);
    const TSingleInstance::TClaim claim = instance.Claim();
    switch (claim) {
    case TSingleInstance::TClaim::Handed:
        return 0;
    case TSingleInstance::TClaim::HandedToHeadless:
        TellThatALoggerWithoutAWindowRuns(paths.SettingsFile);
        return 0;
    case TSingleInstance::TClaim::Unknown:
        // Never kept from logging by what is in the way of the claim; said where it is seen.
        PrintLine(instance.UnsureLine(), TPriority::Warning);
        break;
    case TSingleInstance::TClaim::First:
        break;
    }

    TForm1 form(paths);
    TPageView page(form.Logger()); // the page, served while [Web] asks for it
    // From the moment the window is asked to close, a new start becomes the next logger.
    instance.ReleaseOnClose(&form);
    instance.OnShowRequest = [&form] { form.Tray()->ShowWindow(); };
    // Closing the main window ends the program, also when it was hidden in the tray.
    // A close during start-up (a signal during the online step's waits) ends the program before
    // the event loop starts: a quit asked for before then would be forgotten.
    bool closed = false;
    form.OnClosed = [&closed] {
        closed = true;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    CloseOnShutdownRequests(&form);
    RunGuarded([&] { form.FormCreate(); });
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

// --chart: the chart drawn into a file, without a window (it needs no display either).
int RunChart(int& argc, char** argv, const TCommandLine& commandLine)
{
    ChooseOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornmeter"));
    InstallFontSubstitutions();
    QString problem;
    const std::optional<TChartEntries> chart = ChartEntries(&problem);
    if (!chart) {
        std::fputs(
            QStringLiteral("vornmeter: the chart module cannot be loaded: %1\n").arg(problem).toLocal8Bit().constData(),
            stderr);
        return 1;
    }
    TChartRequest request;
    request.File = commandLine.ChartFile;
    request.From = commandLine.From;
    request.To = commandLine.To;
    request.LogFolder = commandLine.LogFolder;
    return chart->RunCommand(request);
}

} // namespace

int VornmeterRunWindowProgram(int* argc, char** argv, const TCommandLine* commandLine)
{
    if (commandLine->Mode == TRunMode::Chart)
        return RunChart(*argc, argv, *commandLine);
    return RunWindow(*argc, argv);
}
