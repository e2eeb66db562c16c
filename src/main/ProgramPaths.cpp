#include "main/ProgramPaths.h"

#include <QFileInfo>

TProgramPaths ProgramPathsFor(const QString& programFile)
{
    const QFileInfo program(programFile);
    const QString suffix = program.suffix();
    QString settings = programFile;
    if (!suffix.isEmpty())
        settings.chop(suffix.size() + 1);
    settings += QStringLiteral(".ini");
    return {settings, program.absolutePath()};
}
