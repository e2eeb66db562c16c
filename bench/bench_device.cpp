// The device link's own cost.
//  - A TEMP exchange against the simulated instrument replying at once: the program's time per
//    exchange (its thread's CPU time, and the wall time, which includes the pseudo-terminal and the
//    simulator), each as a ratio to the time the same bytes take on the wire at 9600 baud 8N1.
//  - Delay(100): CPU time used as a ratio to its wall time (a spinning wait would use 100 %).
#include "VornSimulator.h"
#include "device/Delay.h"
#include "device/RS232.h"
#include "device/VornCommands.h"
#include "support/ProcessClock.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>

namespace {

// Seconds the bytes take on the line: 10 bits a byte (start, 8 data, stop) at 9600 baud.
double WireSeconds(double bytes)
{
    return bytes * 10.0 / 9600.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    TVornSimulator sim;
    TRS232 port;
    port.SetPortMap([&](const QByteArray&) { return QByteArray::fromStdString(sim.SlavePath()); });
    port.Setup("COM1", 9600);
    if (!port.Open()) {
        std::fprintf(stderr, "cannot open the simulator's line\n");
        return 1;
    }
    constexpr int Exchanges = 2000;
    double bytes = 0;
    const double wall0 = WallSeconds();
    const double cpu0 = ThreadCpuSeconds();
    for (int i = 0; i < Exchanges; ++i) {
        const QByteArray reply = port.Query(VornCommand::Temperature);
        if (reply.isEmpty()) {
            std::fprintf(stderr, "no reply in exchange %d\n", i);
            return 1;
        }
        bytes += static_cast<double>(VornCommand::Temperature.size() + reply.size() + 2); // + CR LF
    }
    const double cpu = (ThreadCpuSeconds() - cpu0) / Exchanges;
    const double wall = (WallSeconds() - wall0) / Exchanges;
    const double wire = WireSeconds(bytes / Exchanges);
    std::printf("temp_exchange_wire_time: %.3f ms (%.0f bytes at 9600 baud 8N1)\n", wire * 1e3, bytes / Exchanges);
    std::printf("temp_exchange_program_cpu: %.4f ms (ratio to wire time %.3f %%, goal below 1 %%)\n", cpu * 1e3,
                100.0 * cpu / wire);
    std::printf("temp_exchange_wall: %.4f ms (ratio to wire time %.3f %%, pseudo-terminal and simulator included)\n",
                wall * 1e3, 100.0 * wall / wire);
    port.Close();

    constexpr int Delays = 20;
    const double dWall0 = WallSeconds();
    const double dCpu0 = ProcessCpuSeconds();
    for (int i = 0; i < Delays; ++i)
        Delay(100);
    const double dWall = WallSeconds() - dWall0;
    const double dCpu = ProcessCpuSeconds() - dCpu0;
    std::printf("delay_100ms_wall: %.2f ms per call\n", dWall * 1e3 / Delays);
    std::printf("delay_100ms_cpu: %.4f ms per call (ratio to wall %.3f %%, goal below 2 %%)\n", dCpu * 1e3 / Delays,
                100.0 * dCpu / dWall);
    return 0;
}
