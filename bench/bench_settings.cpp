// Time of one settings write, disk flush included: the program writes one key per keystroke in
// the interval field, so this is the cost of each.
//
// Writes alternate between a key that exists and a string key in a settings file of the usual
// size (all keys present), in a temporary folder (on the file system of $TMPDIR, /tmp by default).
// Prints mean, median, 95th percentile and maximum, and the cost of one read for comparison.
#include "data/IniFile.h"
#include "data/SettingsKeys.h"

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void Report(const char* name, std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const double mean = std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    const double median = samples[samples.size() / 2];
    const double p95 = samples[samples.size() * 95 / 100];
    std::printf("%s_mean: %.3f ms\n", name, mean);
    std::printf("%s_median: %.3f ms\n", name, median);
    std::printf("%s_p95: %.3f ms (ratio to median %.2f)\n", name, p95, p95 / median);
    std::printf("%s_max: %.3f ms\n", name, samples.back());
}

} // namespace

int main()
{
    constexpr int Writes = 200;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    TIniFile ini(dir.filePath(QStringLiteral("vornmeter.ini")));

    // A file of the usual size: every key written once.
    for (const TSettingKey& key : Settings::StartupKeys) {
        if (key.Type == TSettingType::String)
            ini.WriteString(Settings::Section, key.Name, key.StringDefault);
        else
            ini.WriteInteger(Settings::Section, key.Name, key.IntegerDefault);
    }

    std::vector<double> writes;
    std::vector<double> reads;
    writes.reserve(Writes);
    reads.reserve(Writes);
    for (int i = 0; i < Writes; ++i) {
        const TClock::time_point start = TClock::now();
        if (i % 2 == 0)
            ini.WriteInteger(Settings::Section, Settings::Interval.Name, i);
        else
            ini.WriteString(Settings::Section, "CH2FileName", "C:/vorn/ch2-" + QByteArray::number(i) + ".txt");
        writes.push_back(Milliseconds(TClock::now() - start));

        const TClock::time_point readStart = TClock::now();
        const int value = ini.ReadInteger(Settings::Section, Settings::Temp2sw.Name, -1);
        reads.push_back(Milliseconds(TClock::now() - readStart));
        if (value != 1) {
            std::fprintf(stderr, "read back %d, expected 1\n", value);
            return 1;
        }
    }
    std::printf("settings_writes: %d (file of %zu keys, flushed to disk each)\n", Writes, Settings::StartupKeys.size());
    Report("settings_write", writes);
    Report("settings_read", reads);
    return 0;
}
