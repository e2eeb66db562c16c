#include "data/ProgramPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

#ifndef VORN_INSTALL_BINDIR
#define VORN_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace {

const QString FolderName = QStringLiteral("vornmeter");

// The program file's name with ".ini" in place of its extension.
QString SettingsFileName(const QFileInfo& program)
{
    return program.completeBaseName() + QStringLiteral(".ini");
}

} // namespace

TProgramPaths ChooseProgramPaths(const TProgramPlace& place)
{
    const QFileInfo program(place.ProgramFile);
    if (!place.Installed && place.FolderWritable)
        return {QDir(program.absolutePath()).filePath(SettingsFileName(program)), program.absolutePath()};
    return {QDir(place.ConfigHome).filePath(FolderName + QLatin1Char('/') + SettingsFileName(program)),
            QDir(place.DataHome).filePath(FolderName)};
}

TProgramPlace ProgramPlaceOf(const QString& programFile)
{
    TProgramPlace place;
    place.ProgramFile = programFile;
    const QString folder = QFileInfo(programFile).absolutePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    for (const char* binFolder : {VORN_INSTALL_BINDIR, "/usr/bin", "/usr/local/bin"})
        place.Installed = place.Installed || canonical == QFileInfo(QString::fromUtf8(binFolder)).canonicalFilePath();
    // access() tells a read-only file system apart also for root.
    place.FolderWritable = ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
    place.ConfigHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    place.DataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return place;
}

TProgramPaths ProgramPathsFor(const QString& programFile)
{
    TProgramPaths paths = ChooseProgramPaths(ProgramPlaceOf(programFile));
    QDir().mkpath(QFileInfo(paths.SettingsFile).absolutePath());
    QDir().mkpath(paths.LogFolder);
    return paths;
}
