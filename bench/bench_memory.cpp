// Peak memory (VmHWM) of the program online, offscreen, against the simulated instrument, with
// the chart never opened, as a ratio to an empty Qt Widgets window on the same machine, and to the
// same window showing one Japanese label (the font and text shaping any window of this program
// needs cost about a third of the empty window by themselves). Beside it the private memory
// (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup: what the process does not share with
// others, so it depends on what else runs on the machine) and the anonymous memory (RssAnon: what
// the process allocates itself). All run as separate processes for a few seconds; the program is
// copied into a folder of its own with COM1 pointed at vorn-sim (the chart module stays where it
// was built: nothing loads it unless the chart is shown). An argument names another build of the
// program to measure instead (to compare before and after a change in one run).
#include "support/Files.h"
#include "support/ProcessClock.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

struct TMemory {
    long PeakKiB = -1;
    long PrivateKiB = -1;
    long AnonymousKiB = -1; // RssAnon: heap, stacks; the rest of the resident memory is files' pages
};

TMemory MemoryOf(QProcess& process, int seconds)
{
    process.waitForStarted();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const TMemory memory{PeakKiB(process.processId()), PrivateKiB(process.processId()),
                         StatusKiB(process.processId(), "RssAnon")};
    process.terminate();
    process.waitForFinished(5000);
    return memory;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString program = dir.filePath("vornmeter");
    CopyProgram(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VORN_PROGRAM), program);

    QProcess sim;
    sim.start(QStringLiteral(VORN_SIM_PROGRAM), {"--quiet"});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "vorn-sim did not start\n");
        return 1;
    }
    const QByteArray line = sim.readLine().trimmed();
    QFile settings(dir.filePath("vornmeter.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[Vorn meter]\r\nRun=1\r\nIO=1\r\n[Ports]\r\nCOM1=" + line + "\r\n");
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess logger;
    logger.setProcessEnvironment(environment);
    logger.setWorkingDirectory(dir.path());
    logger.start(program, {});
    const TMemory loggerMemory = MemoryOf(logger, 3);

    QProcess empty;
    empty.setProcessEnvironment(environment);
    empty.start(QStringLiteral(VORN_EMPTY_WINDOW), {});
    const TMemory emptyMemory = MemoryOf(empty, 3);
    QProcess labelled;
    labelled.setProcessEnvironment(environment);
    labelled.start(QStringLiteral(VORN_EMPTY_WINDOW), {QStringLiteral("--japanese-label")});
    const TMemory labelledMemory = MemoryOf(labelled, 3);
    sim.terminate();
    sim.waitForFinished(5000);

    const bool logged = QFile(dir.filePath("vorn" + QDate::currentDate().toString("yyMMdd") + ".csv")).size() > 0;
    std::printf("peak_memory_online: %ld KiB (went online and logged: %s; chart never opened)\n", loggerMemory.PeakKiB,
                logged ? "yes" : "NO");
    std::printf("peak_memory_empty_window: %ld KiB\n", emptyMemory.PeakKiB);
    std::printf("peak_memory_ratio: %.2f (online logger / empty Qt Widgets window; goal under 1.3)\n",
                static_cast<double>(loggerMemory.PeakKiB) / static_cast<double>(emptyMemory.PeakKiB));
    std::printf("peak_memory_window_with_japanese_label: %ld KiB (the same empty window showing one label)\n",
                labelledMemory.PeakKiB);
    std::printf("peak_memory_ratio_over_labelled_window: %.2f (online logger / window with one Japanese label)\n",
                static_cast<double>(loggerMemory.PeakKiB) / static_cast<double>(labelledMemory.PeakKiB));
    std::printf("anonymous_memory: online %ld KiB, empty window %ld KiB, labelled window %ld KiB (RssAnon: what "
                "each allocates; the rest of the peak is libraries' and fonts' pages from the page cache)\n",
                loggerMemory.AnonymousKiB, emptyMemory.AnonymousKiB, labelledMemory.AnonymousKiB);
    std::printf("private_memory_online: %ld KiB\n", loggerMemory.PrivateKiB);
    std::printf("private_memory_empty_window: %ld KiB\n", emptyMemory.PrivateKiB);
    std::printf("private_memory_ratio: %.2f (online logger / empty Qt Widgets window)\n",
                static_cast<double>(loggerMemory.PrivateKiB) / static_cast<double>(emptyMemory.PrivateKiB));
    return 0;
}
