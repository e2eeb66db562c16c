#pragma once
// The program's command line, read before anything needs a display.
//
//   vornmeter                  the window (and the notification area icon), as always
//   vornmeter --headless       the same logger without window, icon or boxes; needs no display
//   vornmeter --chart FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--log-folder DIR]
//                              draws the logged temperatures into FILE without a window
//                              (today by default; DIR: logs copied from another machine)
//   vornmeter --help | --version
//
// Qt's own options of a windowed program (-platform NAME, -session ID, -style NAME, ...) are
// passed on to the window as QApplication has always taken them: a desktop's session manager
// restarts a program with -session. They have no meaning without a window, so --headless and
// --chart refuse them.
//
// Parsing is a pure function: it prints nothing, exits nothing and needs no application object.

#include <QDate>
#include <QString>
#include <QStringList>

enum class TRunMode {
    Window,   // no option: the window
    Headless, // --headless
    Chart,    // --chart FILE
    Help,     // --help: print CommandLineHelp() on stdout, status 0
    Version,  // --version: print VersionLine() on stdout, status 0
    Error,    // wrong arguments: print Error on stderr, status 2
};

struct TCommandLine {
    TRunMode Mode = TRunMode::Window;
    QString ChartFile; // --chart: the file to draw into
    QDate From;        // --from: first day of the chart; invalid when not given
    QDate To;          // --to: last day of the chart; invalid when not given
    QString LogFolder; // --log-folder: the logs to chart; empty when not given
    QString Error;     // Mode Error: what is wrong, one sentence without the program's name
};

// Reads the arguments after the program's name. In this order: an unknown option, a missing
// value or a stray argument is an error; then --help, then --version win over everything else;
// then the combination is checked: --headless and --chart exclude each other, --from and --to
// (and --log-folder) need --chart, a date must be a real day written YYYY-MM-DD, --from may not come after --to,
// and Qt's window options need the window.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The --help text: usage, every option one a line, exit statuses. Ends with a line break.
QString CommandLineHelp();

// "vornmeter 0.05": the program's name and version, as --version prints it (no line break).
QString VersionLine();

// The exit status for wrong arguments.
inline constexpr int WrongArgumentsStatus = 2;
