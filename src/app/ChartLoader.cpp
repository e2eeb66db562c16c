/*
 * Resolves the chart's entry functions by symbol name, first in the running process and then in a
 * loaded module, and hands them out only as a full set. The first success is kept for later calls.
 */
#include "app/ChartLoader.h"

#include "app/ModuleLoader.h"

#include <dlfcn.h>

namespace {

template <typename T>
T Entry(void* handle, const char* name)
{
    return reinterpret_cast<T>(::dlsym(handle, name));
}

TChartEntries EntriesIn(void* handle)
{
    return {Entry<decltype(TChartEntries::OpenWindow)>(handle, "VornmeterOpenChartWindow"),
            Entry<decltype(TChartEntries::RunCommand)>(handle, "VornmeterRunChartCommand"),
            Entry<decltype(TChartEntries::SetChannelNames)>(handle, "VornmeterSetChartChannelNames")};
}

// A name that dlsym cannot find leaves a null pointer, so one missing symbol makes the set
// unusable.
bool Complete(const TChartEntries& entries)
{
    return entries.OpenWindow && entries.RunCommand && entries.SetChannelNames;
}

} // namespace

std::optional<TChartEntries> ChartEntries(QString* problem)
{
    // Filled only on success, so after a failure the next call searches again.
    static std::optional<TChartEntries> loaded;
    if (loaded)
        return loaded;
    // Linked in: the program exports its own symbols, so the entries are found by name.
    if (const TChartEntries own = EntriesIn(RTLD_DEFAULT); Complete(own))
        return loaded = own;
    void* handle = LoadModule(QStringLiteral("vornmeter-chart.so"), "VornmeterOpenChartWindow", false, problem);
    if (!handle)
        return std::nullopt;
    if (const TChartEntries entries = EntriesIn(handle); Complete(entries))
        return loaded = entries;
    if (problem)
        *problem = QStringLiteral("vornmeter-chart.so: not the chart module");
    return std::nullopt;
}
