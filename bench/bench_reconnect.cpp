// The logger online, in-process and offscreen, with the simulated adapter pulled out and plugged
// in again at one link path (as a by-id name).
//  - Return: wall time from the link reappearing to the first measurement in the log after it,
//    beside the floor of going online's own waits (a press of the online button, offline, to the
//    first measurement logged, measured in the same run): the path's folder is watched, so the
//    return should cost little above the floor (goal under 0.1 s above it).
//  - Waiting: CPU time of the window's thread over 30 s while the port is lost, as a share of one
//    core (goal under 0.05 %), with the path absent and with a path that stays but never answers
//    (tried at growing intervals); the same thread online and idle is printed for comparison.
#include "VornSimulatorLink.h"
#include "data/MeasurementLog.h"
#include "device/Delay.h"
#include "dialogs/Artwork.h"
#include "logger/EventGuard.h"
#include "support/ProcessClock.h"
#include "support/WaitUntil.h"
#include "widgets/ErrorBox.h"
#include "window/Form1.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A stamped line (a measurement) after a "back" comment line, in what the log got since.
bool MeasuredAfterReturn(const QByteArray& newLines)
{
    const qsizetype back = newLines.indexOf(") back at ");
    if (back < 0)
        return false;
    for (const QByteArray& line : newLines.mid(back).split('\n').mid(1))
        if (!line.isEmpty() && !line.startsWith('#'))
            return true;
    return false;
}

// CPU share of one core used by the window's thread while it handles events for `seconds`.
double WaitingCpuPercent(int seconds)
{
    const double cpu0 = ThreadCpuSeconds();
    const double wall0 = WallSeconds();
    Delay(seconds * 1000);
    return 100.0 * (ThreadCpuSeconds() - cpu0) / (WallSeconds() - wall0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgramIcon();
    SetErrorPresenter([](const QString& message) { std::fprintf(stderr, "error: %s\n", qPrintable(message)); });

    QTemporaryDir dir;
    const QByteArray link = dir.filePath("by-id-vorn").toUtf8();
    TSimOptions paced;
    paced.Paced = true;
    TVornSimulatorLink adapter(link.toStdString(), paced);
    QFile settings(dir.filePath("vornmeter.ini"));
    settings.open(QIODevice::WriteOnly);
    settings.write("[Vorn meter]\r\n[Ports]\r\nCOM1=" + link + "\r\n");
    settings.close();
    TForm1 form(TProgramPaths{dir.filePath("vornmeter.ini"), dir.path()});
    RunGuarded([&] { form.FormCreate(); });
    RunGuarded([&] { form.BOnlineClick(); });
    if (!form.Logger().OnLine()) {
        std::fprintf(stderr, "going online failed\n");
        return 1;
    }

    constexpr int Rounds = 8;
    std::vector<double> returns;
    for (int round = 0; round < Rounds; ++round) {
        adapter.Unplug();
        if (!WaitUntil([&] { return form.Logger().PortLost(); })) {
            std::fprintf(stderr, "the loss was not noticed\n");
            return 1;
        }
        // Plugged in a different time after the loss each round (the first look comes 1 s after).
        Delay(1100 + 150 * round);
        const qsizetype logged = ReadAll(LogFileName).size();
        const double plugged = WallSeconds();
        adapter.PlugIn();
        if (!WaitUntil([&] { return MeasuredAfterReturn(ReadAll(LogFileName).mid(logged)); })) {
            std::fprintf(stderr, "the device did not come back\n");
            return 1;
        }
        returns.push_back(WallSeconds() - plugged);
    }
    std::sort(returns.begin(), returns.end());
    // The floor: offline, a press of the online button to its first measurement in the log.
    std::vector<double> floors;
    for (int round = 0; round < Rounds; ++round) {
        RunGuarded([&] { form.BOnlineClick(); }); // offline
        const qsizetype logged = ReadAll(LogFileName).size();
        const double pressed = WallSeconds();
        RunGuarded([&] { form.BOnlineClick(); });
        const auto measured = [&] {
            for (const QByteArray& line : ReadAll(LogFileName).mid(logged).split('\n'))
                if (!line.isEmpty() && !line.startsWith('#'))
                    return true;
            return false;
        };
        if (!WaitUntil(measured)) {
            std::fprintf(stderr, "going online measured nothing\n");
            return 1;
        }
        floors.push_back(WallSeconds() - pressed);
    }
    std::sort(floors.begin(), floors.end());
    const double floor = floors[floors.size() / 2];
    std::printf("reappearing_to_first_logged_measurement: median %.0f ms, max %.0f ms, %d rounds\n",
                1e3 * returns[returns.size() / 2], 1e3 * returns.back(), Rounds);
    std::printf("going_online_floor (a press to its first logged measurement): median %.0f ms\n", 1e3 * floor);
    std::printf("reappearing_above_floor: median %.0f ms (goal under 100 ms)\n",
                1e3 * (returns[returns.size() / 2] - floor));

    constexpr int WaitSeconds = 30;
    // For comparison: the same thread online and idle, with the port there.
    std::printf("online_idle_cpu: %.4f %% of one core (for comparison), over %d s\n", WaitingCpuPercent(WaitSeconds),
                WaitSeconds);
    adapter.Unplug();
    WaitUntil([&] { return form.Logger().PortLost(); });
    std::printf("waiting_cpu_path_absent: %.4f %% of one core (goal under 0.05 %%), over %d s\n",
                WaitingCpuPercent(WaitSeconds), WaitSeconds);
    TSimOptions silent;
    silent.Silent = true;
    adapter.PlugIn(silent);
    std::printf("waiting_cpu_path_silent: %.4f %% of one core (goal under 0.05 %%), over %d s, retried with back-off\n",
                WaitingCpuPercent(WaitSeconds), WaitSeconds);
    return 0;
}
