// The program's entry: creates the main window, runs its start-up, and runs the event loop until
// the main window closes.
#include "main/Form1.h"
#include "main/ProgramPaths.h"
#include "main/ShutdownSignals.h"
#include "widgets/EventGuard.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vornmeter"));
    // The main window decides when the program ends (its close query), also while it is hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form(ProgramPathsFor(QCoreApplication::applicationFilePath()));
    // Closing the main window ends the program, also when it was hidden in the tray.
    form.OnClosed = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    CloseOnShutdownRequests(&form);
    RunGuarded([&] { form.FormCreate(); });
    if (!form.StartHidden())
        form.show();
    return QApplication::exec();
}
