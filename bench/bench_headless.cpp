// The logger without a window (--headless) beside the window program (started hidden), both
// online at the same time against simulated instruments of their own, each from a folder of its
// own: peak memory (VmHWM) and idle wake-ups. Beside them, in the same 60 s, the same two waiting
// for a device that is absent (COM1 pointed at a by-id name that does not exist), and an empty Qt
// window as the yardstick. Wake-ups are counted as context switches (voluntary plus involuntary,
// from /proc/PID/task/*/status, summed over the threads alive at the end) during 60 s in which no
// measurement is due: the interval is two minutes. A process that sleeps until its next
// measurement switches almost never.
//
// The window program runs on the offscreen platform (this bench needs no display), where its
// window is the active one and the focused field's caret blinks twice a second. Where Xvfb is
// installed, one more runs on a private X server without a window manager: shown, but not the
// active window, as a window behind others or hidden in the notification area. The headless one
// gets no display variables at all.
#include "VornSimulator.h"
#include "support/Files.h"
#include "support/ProcessClock.h"
#include "support/XServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Context switches of each thread of the process so far, by thread id.
std::map<QString, long> ContextSwitches(qint64 pid)
{
    std::map<QString, long> switches;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString status = tasks.filePath(task + QStringLiteral("/status"));
        switches[task] =
            StatusField(status, "voluntary_ctxt_switches") + StatusField(status, "nonvoluntary_ctxt_switches");
    }
    return switches;
}

// The switches between two counts: of the threads alive at the end, what each added (all of it
// for a thread started in between). A thread that ended in between is not counted.
long SwitchesBetween(const std::map<QString, long>& before, const std::map<QString, long>& after)
{
    long total = 0;
    for (const auto& [task, count] : after) {
        const auto earlier = before.find(task);
        total += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

// One logger: a copy of the program in a folder of its own, COM1 pointed at its own simulator.
struct TLogger {
    QString Name;
    QTemporaryDir Dir;
    std::unique_ptr<TVornSimulator> Sim = std::make_unique<TVornSimulator>();
    QProcess Process;

    // absent: COM1 points at a name in a by-id folder that does not exist; no simulator.
    TLogger(const QString& name, const QStringList& arguments, const QProcessEnvironment& environment,
            bool absent = false)
        : Name(name)
    {
        if (absent)
            Sim.reset();
        CopyProgram(QStringLiteral(VORN_PROGRAM), Dir.filePath("vornmeter"));
        QFile settings(Dir.filePath("vornmeter.ini"));
        settings.open(QIODevice::WriteOnly);
        const QByteArray device =
            absent ? Dir.filePath("serial/by-id/usb-vorn").toUtf8() : QByteArray::fromStdString(Sim->SlavePath());
        settings.write("[Vorn meter]\r\nRun=1\r\nInterval=2\r\n[Ports]\r\nCOM1=" + device + "\r\n");
        settings.close();
        Process.setProcessEnvironment(environment);
        Process.setWorkingDirectory(Dir.path());
        Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process.start(Dir.filePath("vornmeter"), arguments);
        Process.waitForStarted();
    }
    ~TLogger()
    {
        Process.terminate();
        if (!Process.waitForFinished(10000))
            Process.kill();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QProcessEnvironment windowEnvironment = QProcessEnvironment::systemEnvironment();
    windowEnvironment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        noDisplay.remove(QLatin1String(name));

    TLogger window(QStringLiteral("window"), {}, windowEnvironment);
    TLogger headless(QStringLiteral("headless"), {"--headless"}, noDisplay);
    TLogger windowWaiting(QStringLiteral("window_waiting"), {}, windowEnvironment, true);
    TLogger headlessWaiting(QStringLiteral("headless_waiting"), {"--headless"}, noDisplay, true);
    const TXServer xServer;
    std::unique_ptr<TLogger> windowInactive;
    if (xServer.Usable())
        windowInactive = std::make_unique<TLogger>(QStringLiteral("window_inactive"), QStringList{},
                                                   xServer.Environment(QProcessEnvironment::systemEnvironment()));
    QProcess empty;
    empty.setProcessEnvironment(windowEnvironment);
    empty.start(QStringLiteral(VORN_EMPTY_WINDOW), {});
    empty.waitForStarted();
    // Online, and the first measurement taken: lone CR, VERS, the output mode, STAT, STAT, TEMP.
    for (TLogger* logger : {&window, &headless, windowInactive.get()}) {
        if (logger && !logger->Sim->WaitForCommands(6, 30s)) {
            std::fprintf(stderr, "the %s program did not go online\n", qPrintable(logger->Name));
            return 1;
        }
    }
    QThread::sleep(2); // past the start-up's last work

    constexpr int IdleSeconds = 60;
    const qint64 pids[] = {window.Process.processId(),
                           headless.Process.processId(),
                           windowWaiting.Process.processId(),
                           headlessWaiting.Process.processId(),
                           empty.processId(),
                           windowInactive ? windowInactive->Process.processId() : 0};
    constexpr int Processes = int(std::size(pids));
    std::map<QString, long> before[Processes];
    for (int i = 0; i < Processes; ++i)
        if (pids[i])
            before[i] = ContextSwitches(pids[i]);
    QThread::sleep(IdleSeconds);
    long wakeups[Processes];
    for (int i = 0; i < Processes; ++i)
        wakeups[i] = pids[i] ? SwitchesBetween(before[i], ContextSwitches(pids[i])) : -1;
    const long windowWakeups = wakeups[0];
    const long headlessWakeups = wakeups[1];
    const bool quiet = window.Sim->Commands().size() == 6 && headless.Sim->Commands().size() == 6
                       && (!windowInactive || windowInactive->Sim->Commands().size() == 6);

    // Peak resident memory counts the shared libraries' pages too (most of it, the same for
    // both); the anonymous resident memory is what each process holds of its own.
    for (TLogger* logger : {&window, &headless}) {
        const QString status = QStringLiteral("/proc/%1/status").arg(logger->Process.processId());
        std::printf("peak_memory_%s_online: %ld KiB (of which now anonymous, its own: %ld KiB)\n",
                    qPrintable(logger->Name), StatusField(status, "VmHWM"), StatusField(status, "RssAnon"));
    }
    const auto ratio = [](const char* field, const TLogger& a, const TLogger& b) {
        return static_cast<double>(StatusField(QStringLiteral("/proc/%1/status").arg(a.Process.processId()), field))
               / static_cast<double>(StatusField(QStringLiteral("/proc/%1/status").arg(b.Process.processId()), field));
    };
    std::printf("peak_memory_ratio_headless_window: %.2f (anonymous: %.2f)\n", ratio("VmHWM", headless, window),
                ratio("RssAnon", headless, window));
    std::printf("idle_wakeups_window_%ds: %ld (context switches, all threads; offscreen: the active window)\n",
                IdleSeconds, windowWakeups);
    if (windowInactive)
        std::printf("idle_wakeups_window_inactive_%ds: %ld (on an X server, not the active window)\n", IdleSeconds,
                    wakeups[5]);
    else
        std::printf("idle_wakeups_window_inactive: not measured (%s missing)\n", qPrintable(xServer.Missing));
    std::printf("idle_wakeups_headless_%ds: %ld (context switches, all threads)\n", IdleSeconds, headlessWakeups);
    std::printf("waiting_absent_wakeups_window_%ds: %ld (context switches, all threads)\n", IdleSeconds, wakeups[2]);
    std::printf("waiting_absent_wakeups_headless_%ds: %ld (context switches, all threads)\n", IdleSeconds, wakeups[3]);
    std::printf("idle_wakeups_empty_qt_window_%ds: %ld (context switches, all threads; the yardstick)\n", IdleSeconds,
                wakeups[4]);
    std::printf("no_command_while_idle: %s\n", quiet ? "yes" : "NO");
    empty.terminate();
    empty.waitForFinished(10000);
    return 0;
}
