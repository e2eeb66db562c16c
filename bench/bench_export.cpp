// What one measurement's export costs: four channel files rewritten (temporary file, flush to
// disk, rename), as at the end of every measurement. The measurement interval is at least a
// minute, so anything under a few tens of milliseconds is plenty.
//
// Prints:
//   export_four_files_mean: <ms> ms (ratio to a plain truncate-and-write of the four files ...)
#include "data/ExportChannels.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Writes the four lines the simplest possible way (no temporary file, no flush to disk): the
// floor against which the safe rewrite is compared.
void PlainWrite(const TExportChannels& channels, const QByteArray& reply)
{
    for (int n = 1; n <= 4; ++n) {
        QFile file(QFile::decodeName(channels[n].FileName));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(ExportLine(channels[n], reply.split(',').value(n - 1)));
    }
}

struct TFigures {
    double Mean;
    double Median;
    double Max;
};

template <typename Fn>
TFigures Measure(int rounds, Fn fn)
{
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        fn(i);
        times.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    return {sum / static_cast<double>(times.size()), times[times.size() / 2], times.back()};
}

} // namespace

int main()
{
    constexpr int Rounds = 300;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    TExportChannels channels;
    for (int n = 1; n <= 4; ++n) {
        channels[n].Enabled = true;
        channels[n].FileName = QFile::encodeName(dir.filePath(QStringLiteral("CH%1.txt").arg(n)));
    }
    const auto reply = [](int i) {
        const QByteArray v = QByteArray::number(20.0 + (i % 100) * 0.1, 'f', 1);
        return v + "," + v + "," + v + "," + v;
    };

    try {
        ExportChannels(channels, reply(0)); // files exist from here on, as after the first measurement
        const TFigures safe = Measure(Rounds, [&](int i) { ExportChannels(channels, reply(i)); });
        const TFigures plain = Measure(Rounds, [&](int i) { PlainWrite(channels, reply(i)); });

        std::printf("export_four_files_mean: %.3f ms (ratio %.1f to plain truncate-and-write, %d rounds)\n", safe.Mean,
                    safe.Mean / plain.Mean, Rounds);
        std::printf("export_four_files_median: %.3f ms\n", safe.Median);
        std::printf("export_four_files_max: %.3f ms\n", safe.Max);
        std::printf("plain_four_files_mean: %.3f ms\n", plain.Mean);
    } catch (const EInOutError& error) {
        std::fprintf(stderr, "export failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
