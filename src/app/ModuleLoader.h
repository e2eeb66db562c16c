#pragma once
// The program's modules (the window, the chart): shared libraries loaded only by the starts that
// need them, so that the logger without a window never loads Qt Gui or Qt Widgets.

#include <QString>
#include <QStringList>

// The folder of the running program (from /proc/self/exe; also before any application object).
QString ProgramFolder();

// Where a module is looked for, in this order: beside the program (the build folder, a copy of the
// program), then the installed program's library folder, found from the program's folder
// (bin/ -> lib/.../vornmeter/).
QStringList ModuleCandidates(const QString& programFolder, const QString& fileName);

// Loads the first candidate that loads with every symbol bound and has the symbol `entry`, and
// keeps it loaded for the rest of the run; global: its symbols serve the modules loaded after it.
// Gives its handle for dlsym, or nullptr with `problem` set to which files were tried and why they
// did not load.
void* LoadModule(const QString& fileName, const char* entry, bool global, QString* problem);
