// vornmeter-ports: lists the serial devices present and points the program's port names COM1 to
// COM9 at them in the settings file; switches the log-in autostart entry on and off. The work is
// in the tool library (PortsTool.h); this entry gathers the facts of the system it runs on.
#include "PortsTool.h"
#include "SudoNote.h"
#include "data/ProgramPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Arguments as the bytes they are: device paths pass through unchanged.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    if (arguments == QList<QByteArray>{"--version"}) {
        std::printf("vornmeter-ports %s\n", VORN_VERSION);
        return 0;
    }
    QCoreApplication app(argc, argv); // for the program file's path

    const PortsTool::TPortsArguments parsed = PortsTool::ParsePortsArguments(arguments);
    PortsTool::TToolContext context;
    // The vornmeter beside this tool, whose settings file this tool edits by default.
    context.ProgramFile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vornmeter"));
    const bool writes = parsed.Command == PortsTool::TCommand::Set || parsed.Command == PortsTool::TCommand::Unset;
    if (!parsed.SettingsFile.isEmpty())
        context.SettingsFile = QFileInfo(QFile::decodeName(parsed.SettingsFile)).absoluteFilePath();
    else if (writes && parsed.Error.isEmpty())
        context.SettingsFile = ProgramPathsFor(context.ProgramFile).SettingsFile; // creates its folder
    else
        context.SettingsFile = ChooseProgramPaths(ProgramPlaceOf(context.ProgramFile)).SettingsFile;
    context.ConfigHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    context.CurrentFolder = QDir::currentPath();

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Through sudo the tool uses root's own files, or writes the user's settings file as root.
    const QString sudoNote = PortsTool::SudoNote(
        {::geteuid() == 0, qgetenv("SUDO_USER"), parsed.Command, context.SettingsFile, context.ConfigHome});
    if (!sudoNote.isEmpty())
        err << sudoNote << Qt::flush;
    return PortsTool::RunPortsTool(parsed, context, out, err);
}
