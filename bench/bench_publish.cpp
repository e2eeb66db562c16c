// Publishing, in-process and offscreen, against the simulated instrument and a real mosquitto
// broker on 127.0.0.1:
//  - latency: from the start of a measurement (TEMP on the wire) to its reply at a subscriber of
//    the local broker, median and worst of 50;
//  - going online and one measurement, as a ratio to the floor of its own waits and wire time,
//    with nothing published, with a broker configured that accepts and never answers, and with
//    the metrics endpoint under a burst of 1,000 scrapes;
//  - idle: wake-ups of the MQTT connection's thread while connected, over 60 s;
//  - a TLS broker whose port refuses, for 60 s: CPU of the MQTT thread (goal under 0.1 % of a core);
//  - the Publishing dialog's OK while the broker's name takes 10 s to look up: the window thread's
//    longest stall (goal under 50 ms).
#include "VornSimulator.h"
#include "data/IniFile.h"
#include "data/MeasurementLog.h"
#include "device/Delay.h"
#include "dialogs/Artwork.h"
#include "dialogs/PublishSettingsForm.h"
#include "logger/EventGuard.h"
#include "publish/MqttClient.h"
#include "publish/Publishers.h"
#include "support/Brokers.h"
#include "support/ProcessClock.h"
#include "support/SlowResolver.h"
#include "widgets/ErrorBox.h"
#include "window/Form1.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void WriteSettings(const QString& path, const QByteArray& sim, const QByteArray& publishing)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("[Vorn meter]\r\nInterval=60\r\nIO=1\r\n[Ports]\r\nCOM1=" + sim + "\r\n" + publishing);
}

// One plain GET /metrics on a blocking socket; true when an answer came.
bool Scrape(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(fd, request, sizeof request - 1) > 0) {
            char buffer[4096];
            while (::read(fd, buffer, sizeof buffer) > 0)
                answered = true;
        }
    }
    ::close(fd);
    return answered;
}

// CPU seconds used so far by the threads named name in this process.
double ThreadsCpu(const char* name)
{
    double seconds = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        stat.open(QIODevice::ReadOnly);
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < 0 || text.mid(open + 1, close - open - 1) != name)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        seconds += double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// Context switches of the thread named name in this process (its wake-ups).
long ThreadSwitches(const char* name)
{
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        comm.open(QIODevice::ReadOnly);
        if (comm.readAll().trimmed() != name)
            continue;
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        status.open(QIODevice::ReadOnly);
        long switches = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
        return switches;
    }
    return -1;
}

// Going online with its first measurement, over its floor: the waits (300 ms) and the replies read
// outside them at 9600 baud.
double OnlineOverFloor(const QByteArray& publishing, const std::function<void(TForm1&)>& during = {})
{
    TSimOptions options;
    options.Paced = true;
    TVornSimulator sim(options);
    QTemporaryDir dir;
    WriteSettings(dir.filePath("vornmeter.ini"), QByteArray::fromStdString(sim.SlavePath()), publishing);
    TForm1 form(TProgramPaths{dir.filePath("vornmeter.ini"), dir.path()});
    RunGuarded([&] { form.FormCreate(); });
    if (during)
        during(form);
    const double start = WallSeconds();
    RunGuarded([&] { form.BOnlineClick(); });
    const double took = WallSeconds() - start;
    const qsizetype stampLength = QByteArray("[hh:mm:ss] ").size();
    const double wireBytes = static_cast<double>(2 * (form.VornSTATUS->text().toUtf8().size() + 2)
                                                 + form.StatusText().toUtf8().size() - stampLength + 2);
    RunGuarded([&] { form.FormCloseQuery(); });
    return took / (0.300 + wireBytes * 10.0 / 9600.0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgramIcon();
    SetErrorPresenter([](const QString& message) { std::fprintf(stderr, "error: %s\n", qPrintable(message)); });

    TMosquitto broker;
    if (!broker.Start()) {
        std::fprintf(stderr, "mosquitto did not start: %s\n", broker.Log().constData());
        return 1;
    }
    const QByteArray mqtt =
        "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(broker.Port()) + "\r\nId=bench\r\n";

    // ---- Latency, 50 measurements: with the log's lines synced as the logger syncs them, and
    // beside it without any sync (the cost the sync adds before a reading is published).
    for (const bool synced : {true, false}) {
        TVornSimulator sim;
        QTemporaryDir dir;
        WriteSettings(dir.filePath("vornmeter.ini"), QByteArray::fromStdString(sim.SlavePath()), mqtt);
        TForm1 form(TProgramPaths{dir.filePath("vornmeter.ini"), dir.path()});
        if (!synced)
            SetLogSyncRunner([](const std::function<int()>&) { return 0; });
        RunGuarded([&] { form.FormCreate(); });
        RunGuarded([&] { form.BOnlineClick(); });
        TMqttConnection subscriber;
        subscriber.Host = QStringLiteral("127.0.0.1");
        subscriber.Port = broker.Port();
        subscriber.ClientId = "bench-subscriber";
        subscriber.Subscription = "vornmeter/bench/reply";
        TMqttClient client(subscriber);
        double received = 0;
        QEventLoop loop;
        client.OnMessage = [&](const QByteArray&, const QByteArray&) {
            received = WallSeconds();
            loop.quit();
        };
        // The retained reply of going online comes first.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        std::vector<double> latencies;
        for (int i = 0; i < 50; ++i) {
            received = 0;
            const double start = WallSeconds();
            RunGuarded([&] { form.Logger().GetTemp(); });
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            if (received == 0)
                loop.exec();
            if (received > 0)
                latencies.push_back(received - start);
        }
        std::sort(latencies.begin(), latencies.end());
        if (latencies.empty()) {
            std::fprintf(stderr, "no reply reached the subscriber\n");
            return 1;
        }
        std::printf("mqtt_latency%s: median %.2f ms, worst %.2f ms, %zu of 50 (TEMP on the wire to the subscriber%s)\n",
                    synced ? "" : "_without_sync", 1e3 * latencies[latencies.size() / 2], 1e3 * latencies.back(),
                    latencies.size(), synced ? ", each line synced first" : ", the log not synced");
        RunGuarded([&] { form.FormCloseQuery(); });
    }

    // ---- Going online with a dead broker and under a burst of scrapes.
    {
        QTcpServer silent; // accepts and never answers
        silent.listen(QHostAddress::LocalHost, 0);
        const quint16 metricsPort = FreePort();
        const QByteArray dead = "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort="
                                + QByteArray::number(silent.serverPort()) + "\r\nId=dead\r\n";
        const QByteArray metrics = "[Metrics]\r\nEnabled=1\r\nPort=" + QByteArray::number(metricsPort) + "\r\n";
        constexpr int Rounds = 5;
        double plain = 0, deadBroker = 0, scraped = 0;
        std::atomic<int> answered = 0;
        for (int round = 0; round < Rounds; ++round) {
            plain += OnlineOverFloor({});
            deadBroker += OnlineOverFloor(dead);
            std::thread scraper;
            scraped += OnlineOverFloor(metrics, [&](TForm1&) {
                scraper = std::thread([&] {
                    for (int i = 0; i < 1000; ++i)
                        answered += Scrape(metricsPort);
                });
            });
            scraper.join();
        }
        std::printf("online_floor_ratio: nothing published %.3f, dead broker %.3f (%+.1f %%), 1,000 scrapes %.3f "
                    "(%+.1f %%, %d answered); goal within 2 %%, %d rounds\n",
                    plain / Rounds, deadBroker / Rounds, 100.0 * (deadBroker / plain - 1.0), scraped / Rounds,
                    100.0 * (scraped / plain - 1.0), answered.load(), Rounds);
    }

    // ---- Idle while connected.
    {
        TVornSimulator sim;
        QTemporaryDir dir;
        WriteSettings(dir.filePath("vornmeter.ini"), QByteArray::fromStdString(sim.SlavePath()), mqtt);
        TForm1 form(TProgramPaths{dir.filePath("vornmeter.ini"), dir.path()});
        RunGuarded([&] { form.FormCreate(); });
        QEventLoop settle;
        QTimer::singleShot(1000, &settle, &QEventLoop::quit);
        settle.exec();
        const long before = ThreadSwitches("mqtt");
        QEventLoop idle;
        QTimer::singleShot(60000, &idle, &QEventLoop::quit);
        idle.exec();
        const long after = ThreadSwitches("mqtt");
        std::printf("mqtt_idle_wakeups: %ld over 60 s on the MQTT thread while connected (keep-alive 60 s, checked "
                    "every 15 s)\n",
                    after - before);
        RunGuarded([&] { form.FormCloseQuery(); });
    }

    // ---- A TLS broker whose port refuses, for a minute.
    {
        TPublishers publishers;
        QTemporaryDir dir;
        QFile ini(dir.filePath("vornmeter.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nTLS=1\r\nId=bench\r\nPort=" + QByteArray::number(FreePort())
                  + "\r\n");
        ini.close();
        TIniFile settings(ini.fileName());
        const double before = ThreadsCpu("mqtt");
        publishers.Start(settings);
        QEventLoop refused;
        QTimer::singleShot(60000, &refused, &QEventLoop::quit);
        refused.exec();
        const double cpu = ThreadsCpu("mqtt") - before;
        std::printf("mqtt_refused_tls_cpu: %.3f s over 60 s, %.3f %% of a core (goal under 0.1 %%); %s\n", cpu,
                    100.0 * cpu / 60.0, qPrintable(publishers.StateLines()));
    }

    // ---- The dialog's OK while the broker's name takes 10 s to look up.
    {
        SetSlowLookUpMs(10000);
        TVornSimulator sim;
        QTemporaryDir dir;
        WriteSettings(dir.filePath("vornmeter.ini"), QByteArray::fromStdString(sim.SlavePath()),
                      "[MQTT]\r\nEnabled=1\r\nHost=" + QByteArray(SlowHostName)
                          + "\r\nPort=" + QByteArray::number(FreePort()) + "\r\nId=slow\r\n");
        TForm1 form(TProgramPaths{dir.filePath("vornmeter.ini"), dir.path()});
        RunGuarded([&] { form.FormCreate(); });
        // The window thread's ticks: the longest gap between two is its longest stall.
        double last = WallSeconds(), longest = 0;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            const double now = WallSeconds();
            longest = std::max(longest, now - last);
            last = now;
        });
        ticks.start(1);
        QEventLoop wait;
        // Two OKs: one with another Id (the connection in its look-up ends), one unchanged.
        for (const char* id : {"slow2", "slow2"}) {
            QTimer::singleShot(300, [&form, id] {
                auto* dialog = form.findChild<TPublishSettingsForm*>();
                if (!dialog)
                    return;
                dialog->MqttId->setText(QString::fromLatin1(id));
                dialog->BOK->click();
            });
            RunGuarded([&] { form.Publishing1Click(); });
            QTimer::singleShot(1000, &wait, &QEventLoop::quit);
            wait.exec();
        }
        RunGuarded([&] { form.FormCloseQuery(); });
        QTimer::singleShot(500, &wait, &QEventLoop::quit);
        wait.exec();
        std::printf("dialog_ok_stall: longest window-thread stall %.1f ms with a 10 s look-up under way (goal under 50 "
                    "ms)\n",
                    1e3 * longest);
        SetSlowLookUpMs(0);
    }
    return 0;
}
