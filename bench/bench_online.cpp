// The logger online, in-process and offscreen, against the simulated instrument replying at the
// pace of 9600 baud.
//  - Going online: wall time over the floor set by its own waits (100 + 100 + 50 + 50 ms) plus
//    the time its bytes take on the wire at 9600 baud 8N1.
//  - Idle while online: CPU time of the process over a stretch with no measurement due, as a
//    share of one core.
#include "VornSimulator.h"
#include "device/Delay.h"
#include "dialogs/Artwork.h"
#include "logger/EventGuard.h"
#include "support/ProcessClock.h"
#include "widgets/ErrorBox.h"
#include "window/Form1.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgramIcon();
    SetErrorPresenter([](const QString& message) { std::fprintf(stderr, "error: %s\n", qPrintable(message)); });

    constexpr int Rounds = 10;
    double overFloor = 0;
    double floorSum = 0;
    double idleCpu = 0;
    double idleWall = 0;
    for (int round = 0; round < Rounds; ++round) {
        TSimOptions options;
        options.Paced = true;
        TVornSimulator sim(options);
        QTemporaryDir dir;
        QFile settings(dir.filePath("vornmeter.ini"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[Vorn meter]\r\nIO=1\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(sim.SlavePath())
                       + "\r\n");
        settings.close();

        TForm1 form(TProgramPaths{dir.filePath("vornmeter.ini"), dir.path()});
        RunGuarded([&] { form.FormCreate(); });
        const double start = WallSeconds();
        RunGuarded([&] { form.BOnlineClick(); });
        const double took = WallSeconds() - start;
        if (!form.Logger().OnLine()) {
            std::fprintf(stderr, "going online failed\n");
            return 1;
        }
        // The replies read outside the waits, paced at 9600 baud: two status lines and the
        // temperature line, each with CR LF. (The version line arrives during the wait after
        // "VERS", and the simulator takes the program's own bytes at once.)
        const qsizetype stampLength = QByteArray("[hh:mm:ss] ").size();
        const double wireBytes = static_cast<double>(2 * (form.VornSTATUS->text().toUtf8().size() + 2)
                                                     + form.StatusText().toUtf8().size() - stampLength + 2);
        const double floor = 0.300 + wireBytes * 10.0 / 9600.0;
        overFloor += took / floor;
        floorSum += floor;

        // Idle online: no measurement is due for ten minutes.
        const double cpu0 = ProcessCpuSeconds();
        const double wall0 = WallSeconds();
        Delay(2000);
        idleCpu += ProcessCpuSeconds() - cpu0;
        idleWall += WallSeconds() - wall0;
    }
    std::printf("going_online_floor: %.1f ms (waits 300 ms plus the replies read outside them at 9600 baud)\n",
                1e3 * floorSum / Rounds);
    std::printf("going_online_wall: ratio to floor %.3f (%.1f %% over, goal within 5 %%), %d rounds\n",
                overFloor / Rounds, 100.0 * (overFloor / Rounds - 1.0), Rounds);
    std::printf("idle_online_cpu: %.4f %% of one core (goal under 0.1 %%), over %.0f s\n", 100.0 * idleCpu / idleWall,
                idleWall);
    return 0;
}
