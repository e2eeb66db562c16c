#pragma once
// TPublishers: everything the logger publishes, in one object the main window owns. It is fed by
// the measurement cycle (each measurement's reply, the output terminal's state) and by the link
// (online with the instrument or not), and hands the readings to the MQTT broker (TMqttClient) and
// to the Prometheus endpoint (TMetricsServer), as the sections [MQTT] and [Metrics] of the
// settings file ask. Nothing here touches the instrument, the log or the export files, and nothing
// waits: the broker's connection runs on its own thread.

#include "publish/MetricsText.h"
#include "publish/MqttState.h"
#include "publish/PublishSettings.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>

class TIniFile;
class TMetricsServer;
class TMqttClient;

// The link as the publishers see it.
struct TLinkView {
    bool Online = false;     // online with the instrument
    bool PortLost = false;   // the port is lost and the device waited for
    QByteArray VersionLine;  // the instrument's version reply (the device's model name)
    int Model = 0;           // the adopted device model
    int IntervalMinutes = 1; // the measuring interval

    bool operator==(const TLinkView&) const = default;
};

class TPublishers : public QObject {
public:
    explicit TPublishers(QObject* parent = nullptr);
    ~TPublishers() override;

    // Reads [MQTT] and [Metrics] and starts what they enable; stops what ran before. An empty
    // MQTT Id is made (MakeLoggerId with portName) and written back. Problems (a password file
    // others may read, a port already taken) show in StateLines() and OnStateLine; they never
    // throw, except EIniFileError when the made Id cannot be written.
    void Start(TIniFile& iniFile, const QString& portName);

    // A measurement's reply (empty: no answer) at time.
    void Measured(const QDateTime& time, const QByteArray& reply);
    // The output terminal's state as the instrument reported it.
    void OutputState(bool on);
    // The link's state; called freely, only changes count.
    void LinkChanged(const TLinkView& link);

    // The normal end: "offline" to the broker, the endpoint closed. Waits a little for the broker.
    void Stop();

    // The lines for the tray icon's tip (none while nothing is published): the broker's state,
    // and the endpoint's problem if it has one.
    QString StateLines() const;
    // Each new state line, for standard error in --headless (one line per change).
    std::function<void(const QString& line)> OnStateLine;

    const TMqttStatus& MqttStatus() const noexcept { return FMqttStatus; }
    quint16 MetricsPort() const; // 0 when not listening

private:
    void SetMqttStatus(const TMqttStatus& status);
    void SetMetricsProblem(const QString& problem);
    void PublishAvailability();
    void PublishDiscovery();
    void UpdateMetrics();
    QByteArray Topic(int channel) const;

    TMqttSettings FMqtt;
    std::unique_ptr<TMqttClient> FClient;
    TMqttStatus FMqttStatus;
    TMetricsServer* FMetrics = nullptr;
    QString FMetricsProblem;
    TLinkView FLink;
    TMetricsSnapshot FSnapshot;
    bool FDiscoverySent = false;
    TLinkView FDiscoveryInput; // the instrument the sensors were last announced for
};
