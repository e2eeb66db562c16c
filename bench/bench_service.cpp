// The logger without a window (vornmeter --headless) as a service, against yardsticks measured in
// the same run (the machine is shared and noisy: only ratios taken side by side mean much):
//  - memory, online and idle: peak (VmHWM) and private memory (Private_Clean + Private_Dirty of
//    /proc/PID/smaps_rollup) over the Qt Core floor (support/core_floor.cpp: an event loop with a
//    local socket and a TCP listener, what any such logger keeps at the least), both running at
//    once so that each shares Qt's pages with the other alike; median of 3 rounds;
//  - memory while publishing to a real mosquitto broker: peak over a small Python logger doing the
//    same job (support/python_logger.py: the temperature command at an interval, the reply
//    appended to a CSV file and published) against a simulated instrument of its own; median of 3;
//  - start: from the start of the process to the first byte the simulated instrument reads, over
//    the whole run of `vornmeter --version` (start to exit); medians of 5 each, taken in turns.
//    The settings file holds what a configured logger's does (every key of "Vorn meter", the
//    channel names, the publishers' sections switched off), so that the start reads its fifty
//    keys as it does in use.
//
// Arguments name the parts to run (memory, publishing, start); none runs all three.
//
// The program is copied into a folder of its own with its settings file beside it (it keeps its
// files beside itself), together with every other program built beside it: whatever --headless
// hands over to in that folder comes along. Each process is followed by the id QProcess gives,
// which an exec() keeps. The logger gets no display variables at all.
#include "VornSimulator.h"
#include "support/Brokers.h"
#include "support/ProcessClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Debian's interpreter, which has Debian's python3-serial and python3-paho-mqtt (a python3 found
// earlier on PATH, such as a pyenv one, may lack them).
constexpr char Python[] = "/usr/bin/python3";
// Idle interval in minutes: no measurement falls due while the figures are taken.
constexpr char IdleInterval[] = "60";
constexpr int StartTimeoutMs = 30000;

double Median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Handles events for a while: the processes measured finish their start-up's last work.
void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// The environment of a logger without a window: no display of any kind.
QProcessEnvironment NoDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    return environment;
}

// A copy of the program in a folder of its own, with the programs built beside it (not the
// libraries or modules, which it finds where they were built).
class TProgramCopy {
public:
    TProgramCopy()
    {
        const QFileInfo program(QStringLiteral(VORN_PROGRAM));
        const QFileInfoList beside =
            QDir(program.absolutePath()).entryInfoList(QDir::Files | QDir::Executable, QDir::Name);
        for (const QFileInfo& file : beside) {
            if (file.suffix() == QLatin1String("so") || file.fileName().contains(QLatin1String(".so.")))
                continue;
            const QString copy = FDir.filePath(file.fileName());
            if (!QFile::copy(file.filePath(), copy))
                std::fprintf(stderr, "could not copy %s to %s\n", qPrintable(file.filePath()), qPrintable(copy));
        }
    }
    QString Program() const { return FDir.filePath(QFileInfo(QStringLiteral(VORN_PROGRAM)).fileName()); }
    QString Folder() const { return FDir.path(); }
    bool WriteSettings(const QByteArray& text) const
    {
        QFile settings(FDir.filePath(QFileInfo(Program()).completeBaseName() + QStringLiteral(".ini")));
        return settings.open(QIODevice::WriteOnly | QIODevice::Truncate) && settings.write(text) == text.size();
    }

private:
    QTemporaryDir FDir;
};

QByteArray LoggerSettings(const TVornSimulator& sim, const QByteArray& more = {})
{
    return "[Vorn meter]\r\nRun=1\r\nInterval=" + QByteArray(IdleInterval)
           + "\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(sim.SlavePath()) + "\r\n" + more;
}

// What the logger writes on standard error goes to a file in its folder, shown when it fails.
QString ErrorsFile(const TProgramCopy& copy)
{
    return copy.Folder() + QStringLiteral("/stderr.txt");
}

void StartLogger(QProcess& logger, const TProgramCopy& copy)
{
    logger.setProcessEnvironment(NoDisplay());
    logger.setWorkingDirectory(copy.Folder());
    logger.setStandardOutputFile(QProcess::nullDevice());
    logger.setStandardErrorFile(ErrorsFile(copy), QIODevice::Append);
    logger.start(copy.Program(), {QStringLiteral("--headless")});
}

// Says why the logger failed: the end of what it wrote on standard error.
void ShowErrors(const TProgramCopy& copy)
{
    QFile errors(ErrorsFile(copy));
    if (!errors.open(QIODevice::ReadOnly))
        return;
    constexpr qint64 Shown = 4096;
    errors.seek(std::max<qint64>(0, errors.size() - Shown));
    std::fprintf(stderr, "vornmeter --headless wrote:\n%s\n", errors.read(Shown).constData());
}

// True when a log in folder (vornYYMMDD.csv) holds a measurement line (header and notes are "#").
bool MeasurementLogged(const QString& folder)
{
    for (const QFileInfo& log : QDir(folder).entryInfoList({QStringLiteral("vorn*.csv")}, QDir::Files)) {
        QFile file(log.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.read(1 << 20).split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                return true;
    }
    return false;
}

// Handles events until the folder's log holds a measurement line (true) or the time-out passed.
// Woken by the folder's and the logs' changes.
bool WaitForMeasurementLogged(const QString& folder, int timeoutMs)
{
    QFileSystemWatcher watcher({folder});
    QEventLoop loop;
    const auto check = [&] {
        for (const QFileInfo& log : QDir(folder).entryInfoList({QStringLiteral("vorn*.csv")}, QDir::Files))
            if (!watcher.files().contains(log.filePath()))
                watcher.addPath(log.filePath());
        if (MeasurementLogged(folder))
            loop.quit();
    };
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, check);
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, check);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!MeasurementLogged(folder)) {
        check(); // a log made before the watch began is watched too
        loop.exec();
    }
    return MeasurementLogged(folder);
}

// Handles events until the process has written a line equal to line on its standard output.
bool WaitForOutputLine(QProcess& process, const QByteArray& line, int timeoutMs)
{
    QByteArray output;
    QEventLoop loop;
    bool seen = false;
    const auto read = [&] {
        output += process.readAllStandardOutput();
        seen = output.split('\n').contains(line);
        if (seen)
            loop.quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, read);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    read();
    if (!seen && process.state() != QProcess::NotRunning)
        loop.exec();
    return seen;
}

struct TMemory {
    long PeakKiB = -1;
    long PrivateKiB = -1;
};

TMemory MemoryOf(const QProcess& process)
{
    return {PeakKiB(process.processId()), PrivateKiB(process.processId())};
}

// ---- 1. Online and idle, over the Qt Core floor.
struct TIdleRound {
    TMemory Logger;
    TMemory Floor;
};

bool IdleRound(TIdleRound& round)
{
    TVornSimulator sim;
    TProgramCopy copy;
    if (!copy.WriteSettings(LoggerSettings(sim))) {
        std::fprintf(stderr, "could not write the settings file\n");
        return false;
    }
    QProcess logger;
    StartLogger(logger, copy);
    QProcess floor;
    floor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    floor.start(QStringLiteral(VORN_CORE_FLOOR), {});
    bool ok = true;
    if (!logger.waitForStarted(StartTimeoutMs)) {
        std::fprintf(stderr, "vornmeter did not start: %s\n", qPrintable(logger.errorString()));
        ok = false;
    } else if (!WaitForOutputLine(floor, "ready", StartTimeoutMs)) {
        std::fprintf(stderr, "the Qt Core floor did not start\n");
        ok = false;
    } else if (!WaitForMeasurementLogged(copy.Folder(), StartTimeoutMs)) {
        std::fprintf(stderr, "vornmeter --headless logged no measurement\n");
        ShowErrors(copy);
        ok = false;
    } else {
        Settle(2000);
        round = {MemoryOf(logger), MemoryOf(floor)};
        const std::vector<TVornSimulator::TCommand> commands = sim.Commands();
        const auto measurements =
            std::count_if(commands.begin(), commands.end(),
                          [](const TVornSimulator::TCommand& command) { return command.Text == "TEMP"; });
        if (measurements != 1 || logger.state() != QProcess::Running) {
            std::fprintf(stderr, "vornmeter --headless was not idle: %ld measurements, %s\n", long(measurements),
                         logger.state() == QProcess::Running ? "running" : "ended");
            ShowErrors(copy);
            ok = false;
        }
    }
    Stop(logger);
    Stop(floor);
    return ok;
}

// ---- 2. Publishing, over the Python logger.
struct TPublishRound {
    long LoggerPeakKiB = -1;
    long PythonPeakKiB = -1;
};

bool PublishRound(int index, quint16 brokerPort, TPublishRound& round)
{
    const QByteArray id = "bench" + QByteArray::number(index);
    const QByteArray loggerTopic = "vornmeter/" + id + "/reply";
    const QByteArray pythonTopic = "python/" + id + "/reply";
    TVornSimulator sim;
    TVornSimulator pythonSim;
    TProgramCopy copy;
    const QByteArray mqtt =
        "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(brokerPort) + "\r\nId=" + id + "\r\n";
    if (!copy.WriteSettings(LoggerSettings(sim, mqtt))) {
        std::fprintf(stderr, "could not write the settings file\n");
        return false;
    }
    // Both replies are published retained: a subscriber that comes late still gets them.
    QProcess subscriber;
    subscriber.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    subscriber.start(QStringLiteral("mosquitto_sub"),
                     {"-h", "127.0.0.1", "-p", QString::number(brokerPort), "-v", "-t",
                      QString::fromLatin1(loggerTopic), "-t", QString::fromLatin1(pythonTopic)});
    QProcess logger;
    StartLogger(logger, copy);
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QString::fromLatin1(Python),
                 {QStringLiteral(VORN_PYTHON_LOGGER), "--port", QString::fromStdString(pythonSim.SlavePath()), "--log",
                  copy.Folder() + "/python.csv", "--broker-port", QString::number(brokerPort), "--topic",
                  QString::fromLatin1(pythonTopic), "--client-id", QString::fromLatin1("python-" + id), "--interval",
                  "3600"});

    // Until each has published its first measurement.
    QByteArray received;
    QEventLoop loop;
    const auto published = [&](const QByteArray& topic) {
        for (const QByteArray& line : received.split('\n'))
            if (line.startsWith(topic + ' ') && line.size() > topic.size() + 1)
                return true;
        return false;
    };
    QObject::connect(&subscriber, &QProcess::readyReadStandardOutput, &loop, [&] {
        received += subscriber.readAllStandardOutput();
        if (published(loggerTopic) && published(pythonTopic))
            loop.quit();
    });
    bool started = true;
    for (QProcess* process : {&subscriber, &logger, &python}) {
        if (!process->waitForStarted(StartTimeoutMs)) {
            std::fprintf(stderr, "%s did not start: %s\n", qPrintable(process->program()),
                         qPrintable(process->errorString()));
            started = false;
        }
        QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    }
    if (started) {
        QTimer::singleShot(StartTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    bool ok = published(loggerTopic) && published(pythonTopic);
    if (!started) {
        ok = false;
    } else if (!ok) {
        std::fprintf(stderr, "not published within %d s:%s%s (python logger %s)\n", StartTimeoutMs / 1000,
                     published(loggerTopic) ? "" : " vornmeter --headless", published(pythonTopic) ? "" : " python",
                     python.state() == QProcess::Running ? "running" : "ended");
        ShowErrors(copy);
    } else {
        Settle(2000);
        round = {PeakKiB(logger.processId()), PeakKiB(python.processId())};
        ok = MeasurementLogged(copy.Folder()) && QFileInfo(copy.Folder() + "/python.csv").size() > 0;
        if (!ok)
            std::fprintf(stderr, "published but not logged\n");
    }
    Stop(python);
    Stop(logger);
    Stop(subscriber);
    return ok;
}

// ---- 3. Start to the first byte on the wire, and the run of --version.
double SecondsSince(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

// The whole run of `vornmeter --version`, from the start to the exit; -1 when it failed.
double VersionRun(const TProgramCopy& copy)
{
    QProcess version;
    version.setProcessEnvironment(NoDisplay());
    version.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    version.start(copy.Program(), {QStringLiteral("--version")});
    if (!version.waitForFinished(StartTimeoutMs) || version.exitStatus() != QProcess::NormalExit
        || version.exitCode() != 0) {
        std::fprintf(stderr, "vornmeter --version failed\n");
        return -1;
    }
    return SecondsSince(start, std::chrono::steady_clock::now());
}

// The keys of "Vorn meter" a configured logger's settings file holds besides Run and Interval, as
// the program writes them.
QByteArray ConfiguredMainKeys()
{
    QByteArray text = "COM=COM1\r\nOptinView=1\r\nVornVer=1\r\nSW=0\r\nIO=0\r\nAuto=0\r\nTemp1=20\r\nTemp2=10\r\n"
                      "Temp1sw=0\r\nTemp2sw=1\r\n";
    for (int channel = 1; channel <= 4; ++channel) {
        const QByteArray n = QByteArray::number(channel);
        text += "CH" + n + "=1\r\nCH" + n + "FileName=CH" + n + ".txt\r\nCH" + n + "MsgA=現在の気温\r\nCH" + n
                + "MsgB=℃\r\n";
    }
    return text;
}

// The sections this program added, as a configured logger's file has them, their features off.
QByteArray AddedSections()
{
    return "[Channels]\r\nName1=温室\r\nName2=外気\r\n[MQTT]\r\nEnabled=0\r\nHost=localhost\r\nPort=1883\r\n"
           "[Metrics]\r\nEnabled=0\r\nPort=9877\r\n[Web]\r\nEnabled=0\r\n";
}

// From the start of `vornmeter --headless` to the first byte its instrument reads; -1 when none came.
double FirstByte(const TProgramCopy& copy)
{
    TVornSimulator sim;
    QByteArray settings = LoggerSettings(sim, AddedSections());
    settings.insert(settings.indexOf("[Ports]"), ConfiguredMainKeys());
    if (!copy.WriteSettings(settings))
        return -1;
    QProcess logger;
    const auto start = std::chrono::steady_clock::now();
    StartLogger(logger, copy);
    // The first command is a lone CR: its one byte makes a whole command.
    const bool came = sim.WaitForCommands(1, std::chrono::milliseconds(StartTimeoutMs));
    const std::vector<TVornSimulator::TReceivedByte> received = sim.Received();
    Stop(logger);
    if (!came || received.empty()) {
        std::fprintf(stderr, "vornmeter --headless sent nothing\n");
        ShowErrors(copy);
        return -1;
    }
    return SecondsSince(start, received.front().Time);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    const QStringList known = {QStringLiteral("memory"), QStringLiteral("publishing"), QStringLiteral("start")};
    for (const QString& part : parts)
        if (!known.contains(part)) {
            std::fprintf(stderr, "usage: bench_service [memory] [publishing] [start]\n");
            return 2;
        }
    if (parts.isEmpty())
        parts = known;

    // ---- 1.
    if (parts.contains(QStringLiteral("memory"))) {
        constexpr int Rounds = 3;
        std::vector<double> loggerPeak, floorPeak, loggerPrivate, floorPrivate, peakRatio, privateRatio;
        for (int i = 0; i < Rounds; ++i) {
            TIdleRound round;
            if (!IdleRound(round))
                return 1;
            loggerPeak.push_back(double(round.Logger.PeakKiB));
            floorPeak.push_back(double(round.Floor.PeakKiB));
            loggerPrivate.push_back(double(round.Logger.PrivateKiB));
            floorPrivate.push_back(double(round.Floor.PrivateKiB));
            peakRatio.push_back(double(round.Logger.PeakKiB) / double(round.Floor.PeakKiB));
            privateRatio.push_back(double(round.Logger.PrivateKiB) / double(round.Floor.PrivateKiB));
        }
        std::printf("idle_peak_memory: headless %.0f KiB, Qt Core floor %.0f KiB, ratio %.2f (goal under 1.3; "
                    "VmHWM online and idle after the first measurement, median of %d side-by-side rounds)\n",
                    Median(loggerPeak), Median(floorPeak), Median(peakRatio), Rounds);
        std::printf("idle_private_memory: headless %.0f KiB, Qt Core floor %.0f KiB, ratio %.2f "
                    "(Private_Clean + Private_Dirty, median of %d)\n",
                    Median(loggerPrivate), Median(floorPrivate), Median(privateRatio), Rounds);
        std::fflush(stdout);
    }

    // ---- 2.
    if (parts.contains(QStringLiteral("publishing"))) {
        TMosquitto broker;
        if (!broker.Start()) {
            std::fprintf(stderr, "mosquitto did not start: %s\n", broker.Log().constData());
            return 1;
        }
        constexpr int Rounds = 3;
        std::vector<double> loggerPeak, pythonPeak, ratio;
        for (int i = 0; i < Rounds; ++i) {
            TPublishRound round;
            if (!PublishRound(i + 1, broker.Port(), round))
                return 1;
            loggerPeak.push_back(double(round.LoggerPeakKiB));
            pythonPeak.push_back(double(round.PythonPeakKiB));
            ratio.push_back(double(round.LoggerPeakKiB) / double(round.PythonPeakKiB));
        }
        std::printf("publishing_peak_memory: headless %.0f KiB, Python logger %.0f KiB, ratio %.2f (goal under 1; "
                    "VmHWM after the first measurement logged and published to a local mosquitto, median of %d "
                    "side-by-side rounds)\n",
                    Median(loggerPeak), Median(pythonPeak), Median(ratio), Rounds);
        std::fflush(stdout);
    }

    // ---- 3.
    if (parts.contains(QStringLiteral("start"))) {
        // A start takes tens of milliseconds on a shared machine: more runs than above keep
        // the medians steady.
        constexpr int Runs = 15;
        TProgramCopy copy;
        // One untimed run of each first: the program's pages come from the page cache in every timed run.
        if (VersionRun(copy) < 0 || FirstByte(copy) < 0)
            return 1;
        std::vector<double> version, firstByte;
        for (int i = 0; i < Runs; ++i) {
            version.push_back(VersionRun(copy));
            firstByte.push_back(FirstByte(copy));
            if (version.back() < 0 || firstByte.back() < 0)
                return 1;
        }
        std::printf("start_to_first_byte: headless %.1f ms, --version run %.1f ms, ratio %.2f (goal under 1.5; "
                    "medians of %d, taken in turns; from the process's start to the first byte the instrument "
                    "reads, and to --version's exit)\n",
                    1e3 * Median(firstByte), 1e3 * Median(version), Median(firstByte) / Median(version), Runs);
    }
    return 0;
}
