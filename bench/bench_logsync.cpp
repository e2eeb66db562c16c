// How long the window thread stands still for one log line now that each line is synced to the
// disk (WriteLog: open, append, fdatasync, close; the day's first line also syncs its folder):
// the stall a measurement adds before it is shown. The goal is under 20 ms on the window thread.
//
// Usage: bench_logsync [FOLDER [LINES]]: the log is made in a new folder inside FOLDER (default:
// /var/tmp, on the disk rather than in memory), LINES lines (default 200) one after another, as
// a logger measuring at its shortest interval would write them over hours.
//
// Prints:
//   log_line_stall_first_line: <ms> ms (the new day's file made and its folder synced)
//   log_line_stall_median: <ms> ms
//   log_line_stall_p99: <ms> ms
//   log_line_stall_max: <ms> ms
//   log_line_unsynced_median: <ms> ms (the same append without any sync: the cost before)
#include "data/MeasurementLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values.at(static_cast<size_t>(q * double(values.size() - 1)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/var/tmp");
    const int lines = argc > 2 ? std::max(2, std::atoi(argv[2])) : 200;
    QTemporaryDir dir(QDir(parent).filePath(QStringLiteral("bench-logsync-XXXXXX")));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(parent));
        return 1;
    }
    SetLogFileName(dir.filePath(QStringLiteral("vorn261216.csv")));
    int failures = 0;
    SetLogWriteObserver([&failures](int error) { failures += error != 0; });
    std::vector<double> stalls;
    for (int i = 0; i < lines; ++i) {
        const Clock::time_point start = Clock::now();
        WriteLog(i == 0 ? QByteArray("# Vorn meter Version0.05 with VORN-TM 1 FW 1.08")
                        : QByteArray("23.5,24.0,22.1,25.3"));
        stalls.push_back(Milliseconds(Clock::now() - start));
    }
    // The same appends as before the sync: open, write, close.
    std::vector<double> unsynced;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("unsynced.csv")));
    const QByteArray line = "2026/12/16 13:05:09,23.5,24.0,22.1,25.3\r\n";
    for (int i = 0; i < lines; ++i) {
        const Clock::time_point start = Clock::now();
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, line.constData(), size_t(line.size())) != line.size() || ::close(fd) != 0)
            ++failures;
        unsynced.push_back(Milliseconds(Clock::now() - start));
    }
    SetLogWriteObserver({});
    if (failures > 0) {
        std::fprintf(stderr, "%d lines could not be written\n", failures);
        return 1;
    }
    const std::vector<double> later(stalls.begin() + 1, stalls.end());
    std::printf("folder: %s, %d lines\n", qPrintable(parent), lines);
    std::printf("log_line_stall_first_line: %.2f ms (the new day's file made and its folder synced)\n", stalls[0]);
    std::printf("log_line_stall_median: %.2f ms\n", Quantile(later, 0.5));
    std::printf("log_line_stall_p99: %.2f ms\n", Quantile(later, 0.99));
    std::printf("log_line_stall_max: %.2f ms (goal: under 20 ms)\n", *std::max_element(stalls.begin(), stalls.end()));
    std::printf("log_line_unsynced_median: %.3f ms (the same append without any sync)\n", Quantile(unsynced, 0.5));
    return 0;
}
