// The program's entry: creates the three windows (the main window first, whose start-up may go
// online at once), and runs the event loop until the main window closes.
#include "data/ProgramPaths.h"
#include "dialogs/AboutBox.h"
#include "dialogs/Artwork.h"
#include "dialogs/ExportFileDataForm.h"
#include "main/Form1.h"
#include "main/ShutdownSignals.h"
#include "main/SingleInstance.h"
#include "main/TrayResidence.h"
#include "widgets/EventGuard.h"
#include "widgets/Fonts.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornmeter"));
    // The main window decides when the program ends (its close query), also while it is hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallFontSubstitutions();
    InstallProgramIcon(); // before start-up, which puts the icon into the notification area

    const TProgramPaths paths = ProgramPathsFor(QCoreApplication::applicationFilePath());
    // One logger per settings file: a later start shows the running one's window and ends.
    TSingleInstance instance(paths.SettingsFile);
    if (instance.Claim() == TSingleInstance::TClaim::Handed)
        return 0;

    TForm1 form(paths);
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
    if (closed)
        return 0;

    TAboutBox aboutBox(&form);
    TExportFileDataForm exportDialog(&form);
    form.AboutBox = &aboutBox;
    form.ExportFileDataForm = &exportDialog;

    if (form.StartHidden())
        form.Tray()->StartHidden();
    else
        form.show();
    return QApplication::exec();
}
