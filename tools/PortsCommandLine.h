#pragma once
// vornmeter-ports, the command line: the arguments read, the --help text, and the run of one
// command (listing, setting a port name, switching the autostart entry) with its messages and
// exit code.

#include <QByteArray>
#include <QList>
#include <QString>

class QTextStream;

namespace PortsTool {

// What the command line asks for.
enum class TCommand { List, Set, Unset, Autostart, Help };

struct TPortsArguments {
    TCommand Command = TCommand::List; // --list is also what no command means
    int Port = 0;                      // --set, --unset: 1 to 9
    QByteArray Device;                 // --set: the device as typed
    bool AutostartOn = false;          // --autostart on|off
    QByteArray SettingsFile;           // --settings FILE; empty: the program's own settings file
    QString Error;                     // not empty: the arguments are wrong, this says why
};

// Reads the arguments (without the program name). Options: --list, --set COMn DEVICE,
// --unset COMn, --autostart on|off, --settings FILE, --help (-h). At most one command; a wrong
// port name, a missing value, an unknown option or a second command sets Error.
TPortsArguments ParsePortsArguments(const QList<QByteArray>& arguments);

// The --help text.
QString UsageText();

// What a run needs from the system, gathered by the program's entry (tests fill it by hand).
struct TToolContext {
    QString Root;          // "" on the real system
    QString ProgramFile;   // the vornmeter program beside the tool (absolute)
    QString SettingsFile;  // the settings file to read and write (absolute)
    QString ConfigHome;    // $XDG_CONFIG_HOME or its default
    QString CurrentFolder; // the process's current folder
};

// Carries out the arguments' command. Writes results to out and warnings and errors to err.
// Returns the exit code: 0 done, 1 a file could not be written or the program is missing, 2 the
// arguments are wrong. Throws nothing.
int RunPortsTool(const TPortsArguments& arguments, const TToolContext& context, QTextStream& out, QTextStream& err);

} // namespace PortsTool
