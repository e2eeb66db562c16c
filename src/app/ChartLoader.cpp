#include "app/ChartLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <dlfcn.h>

namespace {

const char ModuleName[] = "vornmeter-chart.so";

template <typename T>
T Entry(void* handle, const char* name)
{
    return reinterpret_cast<T>(::dlsym(handle, name));
}

TChartEntries EntriesIn(void* handle)
{
    return {Entry<decltype(TChartEntries::OpenWindow)>(handle, "VornmeterOpenChartWindow"),
            Entry<decltype(TChartEntries::RunCommand)>(handle, "VornmeterRunChartCommand")};
}

bool Complete(const TChartEntries& entries)
{
    return entries.OpenWindow && entries.RunCommand;
}

} // namespace

QStringList ChartModuleCandidates(const QString& programFolder)
{
    const QDir folder(programFolder);
    return {folder.filePath(QLatin1String(ModuleName)),
            QDir::cleanPath(folder.filePath(QStringLiteral(VORN_CHART_MODULE_FROM_PROGRAM "/") + ModuleName))};
}

std::optional<TChartEntries> ChartEntries(QString* problem)
{
    static std::optional<TChartEntries> loaded;
    if (loaded)
        return loaded;
    // Linked in: the program exports its own symbols, so the entries are found by name.
    if (const TChartEntries own = EntriesIn(RTLD_DEFAULT); Complete(own))
        return loaded = own;
    QStringList reasons;
    for (const QString& candidate : ChartModuleCandidates(QCoreApplication::applicationDirPath())) {
        if (!QFile::exists(candidate)) {
            reasons << candidate + QStringLiteral(": not found");
            continue;
        }
        // Every symbol bound now: a module that does not fit this program fails here, not in the
        // middle of drawing. It stays loaded: the chart window's code lives in it.
        void* handle = ::dlopen(QFile::encodeName(candidate).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            reasons << QString::fromLocal8Bit(::dlerror());
            continue;
        }
        if (const TChartEntries entries = EntriesIn(handle); Complete(entries))
            return loaded = entries;
        reasons << candidate + QStringLiteral(": not the chart module");
        ::dlclose(handle);
    }
    if (problem)
        *problem = reasons.join(QStringLiteral("; "));
    return std::nullopt;
}
