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
//   event_loop_max_gap_sync_here: <ms> ms (the longest the thread's event loop stood still while
//       the lines were written with the sync in WriteLog's thread)
//   event_loop_max_gap_sync_off_thread: <ms> ms (the same with the sync on another thread, as
//       the logger runs it: logger/LogSync.h)
//   event_loop_max_gap_slow_card_*: the same two with each sync made 100 ms slower, as on a slow
//       card (a machine without a slow device to try)
#include "data/MeasurementLog.h"
#include "logger/LogSync.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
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

// The longest the event loop stood still while `lines` lines were written into `file`: a 1 ms
// timer's ticks are stamped, and the lines are written one at a time from the event loop.
double EventLoopMaxGap(const QString& file, int lines)
{
    SetLogFileName(file);
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 maxGap = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });
    ticks.start(1);
    int written = 0;
    QTimer writer;
    writer.setInterval(5);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        WriteLog("23.5,24.0,22.1,25.3");
        if (++written == lines)
            QCoreApplication::quit();
    });
    lastTick = clock.nsecsElapsed();
    writer.start();
    QCoreApplication::exec();
    return double(maxGap) / 1e6;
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
    const double gapHere = EventLoopMaxGap(dir.filePath(QStringLiteral("here.csv")), lines);
    SetLogSyncRunner([](const std::function<int()>& sync) { return SyncOffThread(sync); });
    const double gapOffThread = EventLoopMaxGap(dir.filePath(QStringLiteral("off-thread.csv")), lines);
    // A slow card, where a sync takes 100 ms (as an SD card's can): the sync made that slow.
    const auto slowSync = [](const std::function<int()>& sync) {
        return [&sync] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sync();
        };
    };
    const int slowLines = std::min(lines, 20);
    SetLogSyncRunner([&](const std::function<int()>& sync) { return slowSync(sync)(); });
    const double slowGapHere = EventLoopMaxGap(dir.filePath(QStringLiteral("slow-here.csv")), slowLines);
    SetLogSyncRunner([&](const std::function<int()>& sync) { return SyncOffThread(slowSync(sync)); });
    const double slowGapOffThread = EventLoopMaxGap(dir.filePath(QStringLiteral("slow-off-thread.csv")), slowLines);
    SetLogSyncRunner({});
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
    std::printf("event_loop_max_gap_sync_here: %.2f ms (the sync in WriteLog's thread)\n", gapHere);
    std::printf("event_loop_max_gap_sync_off_thread: %.2f ms (the sync on another thread, as the logger runs it; "
                "goal: under 20 ms)\n",
                gapOffThread);
    std::printf("event_loop_max_gap_slow_card_sync_here: %.2f ms (each sync made 100 ms slower, %d lines)\n",
                slowGapHere, slowLines);
    std::printf("event_loop_max_gap_slow_card_sync_off_thread: %.2f ms (the same, the sync on another thread; goal: "
                "under 20 ms)\n",
                slowGapOffThread);
    return 0;
}
