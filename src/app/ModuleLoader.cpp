#include "app/ModuleLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

QString ProgramFolder()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QStringList ModuleCandidates(const QString& programFolder, const QString& fileName)
{
    const QDir folder(programFolder);
    return {folder.filePath(fileName),
            QDir::cleanPath(folder.filePath(QStringLiteral(VORN_MODULES_FROM_PROGRAM "/") + fileName))};
}

void* LoadModule(const QString& fileName, const char* entry, bool global, QString* problem)
{
    QStringList reasons;
    for (const QString& candidate : ModuleCandidates(ProgramFolder(), fileName)) {
        if (!QFile::exists(candidate)) {
            reasons << candidate + QStringLiteral(": not found");
            continue;
        }
        // Every symbol bound now: a module that does not fit this program fails here, not in the
        // middle of its work. It stays loaded: its code runs for the rest of the program.
        void* handle =
            ::dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
        if (!handle) {
            reasons << QString::fromLocal8Bit(::dlerror());
            continue;
        }
        if (::dlsym(handle, entry))
            return handle;
        reasons << candidate + QStringLiteral(": not the module %1").arg(fileName);
        ::dlclose(handle);
    }
    if (problem)
        *problem = reasons.join(QStringLiteral("; "));
    return nullptr;
}
