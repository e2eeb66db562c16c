// Peak memory (VmHWM) of the program online, offscreen, against the simulated instrument, as a
// ratio to an empty Qt Widgets window on the same machine. Both run as separate processes for a
// few seconds; the program is copied into a folder of its own with COM1 pointed at vorn-sim.
#include "support/ProcessClock.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

long PeakOf(QProcess& process, int seconds)
{
    process.waitForStarted();
    QThread::sleep(static_cast<unsigned long>(seconds));
    const long peak = PeakKiB(process.processId());
    process.terminate();
    process.waitForFinished(5000);
    return peak;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString program = dir.filePath("vornmeter");
    QFile::copy(QStringLiteral(VORN_PROGRAM), program);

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
    const long loggerPeak = PeakOf(logger, 3);

    QProcess empty;
    empty.setProcessEnvironment(environment);
    empty.start(QStringLiteral(VORN_EMPTY_WINDOW), {});
    const long emptyPeak = PeakOf(empty, 3);
    sim.terminate();
    sim.waitForFinished(5000);

    const bool logged = QFile(dir.filePath("vorn" + QDate::currentDate().toString("yyMMdd") + ".csv")).size() > 0;
    std::printf("peak_memory_online: %ld KiB (went online and logged: %s)\n", loggerPeak, logged ? "yes" : "NO");
    std::printf("peak_memory_empty_window: %ld KiB\n", emptyPeak);
    std::printf("peak_memory_ratio: %.2f (online logger / empty Qt Widgets window)\n",
                static_cast<double>(loggerPeak) / static_cast<double>(emptyPeak));
    return 0;
}
