#include "service/Service.h"

#include "app/ServiceNotify.h"
#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "data/IniFile.h"
#include "data/MeasurementLog.h"
#include "data/ProgramPaths.h"
#include "data/SettingsKeys.h"
#include "device/RS232.h"
#include "logger/ErrorLines.h"
#include "logger/EventGuard.h"
#include "logger/Logger.h"
#include "logger/PortLostTexts.h"
#include "logger/Progress.h"
#include "publish/MqttClient.h"
#include "publish/PublishSettings.h"
#include "publish/Publishers.h"
#include "web/PageView.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

namespace {

void PrintLine(const QString& text, TPriority priority = TPriority::Info)
{
    WriteServiceLine(priority, text);
}

// "COM1 (/dev/ttyUSB0)": the port in use, or the one chosen before the first try has set it up
// (its device as the port map says, asked of a port object of its own).
QString PortAndDevice(const TLogger& logger)
{
    QByteArray port = logger.RS232.FPortName;
    QByteArray device = logger.RS232.DevicePath();
    if (port.isEmpty()) {
        TRS232 chosen;
        chosen.SetPortMap([&logger](const QByteArray& name) {
            return logger.IniFile ? logger.IniFile->ReadString(Settings::PortsSection, name, QByteArray())
                                  : QByteArray();
        });
        chosen.SetPortName(logger.Port());
        port = chosen.FPortName;
        device = chosen.DevicePath();
    }
    return QString::fromUtf8(port) + QStringLiteral(" (") + QString::fromUtf8(device) + QLatin1Char(')');
}

// The link's state in words, for the service manager's status line (systemctl status): what
// happens now, as the window shows it (TLogger::ShownState).
QString ServiceStatusText(const TLogger& logger)
{
    QString text;
    switch (logger.Link()->State()) {
    case TLinkState::TState::Offline:
        text = QStringLiteral("offline");
        break;
    case TLinkState::TState::GoingOnline:
        text = QStringLiteral("going online on ") + PortAndDevice(logger);
        break;
    case TLinkState::TState::Online:
        text = QStringLiteral("online on ") + PortAndDevice(logger);
        break;
    case TLinkState::TState::Waiting:
    case TLinkState::TState::Trying:
        switch (logger.ShownState().Kind) {
        case TTrayState::Lost:
            text = PortAndDevice(logger) + QStringLiteral(" lost, waiting for the device");
            break;
        case TTrayState::Waiting:
            text = QStringLiteral("going online failed, waiting for the device on ") + PortAndDevice(logger);
            break;
        default: // the first try at start: nothing has failed yet
            text = QStringLiteral("going online on ") + PortAndDevice(logger);
        }
        break;
    case TLinkState::TState::Closed:
        text = QStringLiteral("ending");
        break;
    }
    if (const int lost = LostLogLines().Count; lost > 0)
        text += QStringLiteral("; %1 log line(s) lost, the log cannot be written").arg(lost);
    return text;
}

// Where the listener serves path, when it listens and serves it ("/metrics" with [Metrics]
// Enabled, "/" with [Web] Enabled): "http://127.0.0.1:9101/metrics".
QString ListenerAddress(const TLogger& logger, const QString& path)
{
    const quint16 port = logger.Publishers()->MetricsPort();
    if (port == 0 || !logger.IniFile)
        return {};
    const TMetricsSettings settings = LoadMetricsSettings(*logger.IniFile);
    if (!(path == QLatin1String("/metrics") ? settings.Enabled : settings.PageEnabled))
        return {};
    QString host = settings.Address;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path);
}

// Why the logger ends, for its last line.
QString EndReason()
{
    switch (LastShutdownSignal()) {
    case SIGTERM:
        return QStringLiteral(" (SIGTERM)");
    case SIGINT:
        return QStringLiteral(" (SIGINT)");
    default:
        return {};
    }
}

} // namespace

int RunService(int& argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vornmeter"));
    ShowErrorsOnStandardError();

    const TProgramPaths paths = ProgramPathsFor(QCoreApplication::applicationFilePath());
    // One logger per settings file, with or without a window: a later start hands over to the
    // running one and ends.
    TSingleInstance instance(paths.SettingsFile);
    instance.HasWindow = false;
    switch (instance.Claim()) {
    case TSingleInstance::TClaim::Handed:
    case TSingleInstance::TClaim::HandedToHeadless:
        PrintLine(QStringLiteral("vornmeter --headless: a logger already runs for %1; this start ends")
                      .arg(paths.SettingsFile),
                  TPriority::Warning);
        return 0;
    case TSingleInstance::TClaim::Unknown:
        // Never kept from logging by what is in the way of the claim; said where it is seen.
        PrintLine(instance.UnsureLine(), TPriority::Warning);
        break;
    case TSingleInstance::TClaim::First:
        break;
    }
    instance.OnShowRequest = [] {
        PrintLine(QStringLiteral("another start of vornmeter was turned away: this logger runs without a window"));
    };

    // Started by systemd as a notify service; without NOTIFY_SOCKET it does nothing. Made before
    // the logger, which tells it of changes until its end.
    TServiceNotifier notifier;
    notifier.OnProblem = [](const QString& problem) {
        PrintLine(QStringLiteral("vornmeter: cannot notify the service manager (%1)").arg(problem), TPriority::Warning);
    };
    TLogger logger(paths);
    TPageView page(logger); // the page, served while [Web] asks for it
    QObject::connect(&logger, &TLogger::StateChanged, &logger,
                     [&notifier, &logger] { notifier.Status(ServiceStatusText(logger)); });
    // The watchdog is fed only while the logger makes progress; when it stops, the manager
    // restarts the service, and the journal and the status say why.
    notifier.Stalled = [&logger](std::chrono::milliseconds limit) {
        return StallReason(logger.ProgressFacts(), std::chrono::steady_clock::now(), limit);
    };
    notifier.OnWatchdogHeld = [&notifier, &logger](const QString& reason) {
        if (reason.isEmpty()) {
            PrintLine(QStringLiteral("vornmeter --headless: making progress again; the watchdog is fed"));
            notifier.Status(ServiceStatusText(logger));
        } else {
            PrintLine(QStringLiteral("vornmeter --headless: not making progress (%1); the watchdog is no longer fed")
                          .arg(reason),
                      TPriority::Error);
            notifier.Status(QStringLiteral("not making progress: ") + reason);
        }
    };
    // What a window would show of the link (a failed start and its waiting, a lost port, its
    // return) goes where the errors go: one line per change, none per tick or try. A line that
    // says the device is not there is a warning.
    QObject::connect(&logger, &TLogger::LinkShown, &logger, [&logger](const QString& line) {
        PrintLine(line, logger.Link()->State() == TLinkState::TState::Online ? TPriority::Info : TPriority::Warning);
    });
    QObject::connect(&logger, &TLogger::WentOnline, &logger, [&logger] {
        PrintLine(QStringLiteral("vornmeter --headless: online on ") + PortAndDevice(logger));
    });
    QObject::connect(&logger, &TLogger::Told, &logger,
                     [](const QString& line, TPriority priority) { PrintLine(line, priority); });

    // A signal (or the application quitting) ends the logger in order: the port released, the
    // broker told, the settings flushed; a new start becomes the next logger from then on.
    bool closed = false;
    const auto close = [&] {
        if (closed)
            return;
        closed = true;
        instance.Release();
        RunGuarded([&] { logger.Close(); });
        notifier.Stopping();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    OnShutdownRequests(&logger, close);
    // Where its files are, for the journal; from here on a signal ends it in order.
    PrintLine(QStringLiteral("vornmeter --headless: settings %1, logs in %2").arg(paths.SettingsFile, paths.LogFolder));
    RunGuarded([&] {
        logger.LoadSettings();
        logger.Start(TStartMode::Headless);
    });
    int status = 0;
    if (!closed) {
        if (const QString metrics = ListenerAddress(logger, QStringLiteral("/metrics")); !metrics.isEmpty())
            PrintLine(QStringLiteral("vornmeter --headless: metrics at ") + metrics);
        if (const QString pageAddress = ListenerAddress(logger, QStringLiteral("/")); !pageAddress.isEmpty())
            PrintLine(QStringLiteral("vornmeter --headless: the page at ") + pageAddress);
        // Online or waiting for the device: started, as far as the service manager is concerned.
        notifier.Status(ServiceStatusText(logger));
        notifier.Ready();
        status = QCoreApplication::exec();
    }
    // A moment for the broker connections, which deliver their last "offline" on their own threads.
    TMqttClient::AwaitAllEnded(3000);
    PrintLine(QStringLiteral("vornmeter --headless: ends") + EndReason());
    return status;
}
