#pragma once
// TPublishers: everything the logger publishes, in one object the main window owns. It is fed by
// the measurement cycle (each measurement's reply, the output terminal's state) and by the link
// (online with the instrument or not), and hands the readings to the MQTT broker (TMqttClient) and
// to the Prometheus endpoint, as the sections [MQTT] and [Metrics] of the settings file ask. Its
// HTTP listener (http/HttpListener.h) also serves the page when [Web] asks (the page's view sets
// its route). Nothing here touches the instrument, the log or the export files, and nothing
// waits: the broker's connection runs on its own thread.
//
// What it announced and no longer stands behind (another Id or prefix, discovery or MQTT turned
// off, a channel the model lacks or that serves as the output terminal) is cleared on the broker:
// publish/Announcement.h.

#include "http/HttpListener.h"
#include "publish/ListenerState.h"
#include "publish/MetricsText.h"
#include "publish/MqttState.h"
#include "publish/PublishSettings.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TIniFile;
class TMqttClient;
struct TMqttConnection;

// The broker connection settings name (no will, no subscription), as client "vornmeter-<Id>".
TMqttConnection ConnectionTo(const TMqttSettings& settings);

// The link as the publishers see it.
struct TLinkView {
    bool Online = false;     // online with the instrument
    bool PortLost = false;   // the port is lost and the device waited for
    QByteArray VersionLine;  // the instrument's version reply (the device's model name)
    int Model = 0;           // the adopted device model
    int IntervalMinutes = 1; // the measuring interval
    int OutputChannel = 0;   // the channel serving as the output terminal; 0: none (output mode off)

    bool operator==(const TLinkView&) const = default;
};

class TPublishers : public QObject {
public:
    explicit TPublishers(QObject* parent = nullptr);
    ~TPublishers() override;

    // Reads [MQTT] and [Metrics] and starts what they enable. What runs already and whose
    // settings did not change goes on untouched; what changed is stopped and started anew. An
    // empty MQTT Id is made (MakeLoggerId with the settings file's path) and written back. Settings
    // the broker cannot take are refused before connecting; problems (those, a port already taken)
    // show in StateLines() and OnStateLine; they never throw, except EIniFileError when the made
    // Id or the record of what was announced cannot be written. A broker that cannot be reached
    // and a port that cannot be listened on are tried again until they work (ListenerState.h).
    void Start(TIniFile& iniFile);

    // A measurement's reply (empty: no answer) at time.
    void Measured(const QDateTime& time, const QByteArray& reply);
    // The output terminal's state as the instrument reported it.
    void OutputState(bool on);
    // The link's state; called freely, only changes count.
    void LinkChanged(const TLinkView& link);

    // The channels' names: Home Assistant's sensors are named by their labels (announced again at
    // once when the names change; topics and unique ids stay), the Prometheus series of a named
    // channel carry its name.
    void SetChannelNames(const TChannelNames& names);

    // The normal end: "offline" to the broker, the endpoint closed. Never waits: the broker's
    // connection delivers it on its own thread (TMqttClient::AwaitAllEnded at the program's exit).
    void Stop();

    // The lines for the tray icon's tip (none while nothing is published): the broker's state,
    // and the HTTP listener's.
    QString StateLines() const;
    // How much a state line matters: a setting that cannot work, a broker that cannot be reached.
    enum class TLevel { Info, Warning, Error };
    // Each new state line, for standard error in --headless: one line per change of the broker's
    // state or failure, and of the listener's state or reason, not per attempt. The listener's
    // listening is a line when it follows failures (at once, the service names its addresses).
    std::function<void(const QString& line, TLevel level)> OnStateLine;
    // Every change of StateLines() (also a new attempt or wait, which makes no line).
    std::function<void()> OnStateChanged;

    const TMqttStatus& MqttStatus() const noexcept { return FMqttStatus; }
    const TListenerStatus& ListenerStatus() const noexcept { return FListenerStatus; }
    quint16 MetricsPort() const; // 0 when not listening

    // The page's requests ([Web] Enabled): every request the listener gets but /metrics goes to
    // the route set here, which answers it through PageListener(). Set once by the page's view.
    using TPageRoute = std::function<void(const THttpRequestHead& request, THttpListener::TRequestId id)>;
    void SetPage(TPageRoute page);
    // The listener while it serves the page; nullptr while the page is off or not served. It may be
    // replaced when the settings change: ask for it each time.
    THttpListener* PageListener() const;

private:
    void StartMqtt(TIniFile& iniFile, const TMqttSettings& mqtt);
    void StopMqtt();
    // Clears topics on the broker mqtt names, with a connection of its own (MQTT is off); the
    // record of what was announced is emptied once the broker is reached.
    void ClearOnBroker(const TMqttSettings& mqtt, const std::vector<QByteArray>& topics, const QString& settingsFile);
    void StartMetrics(const TMetricsSettings& metrics);
    void StopMetrics();
    void SetMqttStatus(const TMqttStatus& status);
    // Takes event by the listener's rules (publish/ListenerState.h) and does what they name; why
    // tells a failure.
    void TakeListener(TListenerRules::TEvent event, const QString& why = {});
    void Listen();
    // tell: the change makes a line (OnStateLine) when it is news.
    void SetListenerStatus(const TListenerStatus& status, bool tell);
    void PublishAvailability();
    void PublishDiscovery(bool again = false); // again: also what the broker has had already
    // A request to the listener: /metrics, or the page's.
    void Route(const THttpRequestHead& request, THttpListener::TRequestId id);
    QByteArray Topic(int channel) const;
    bool ChannelPublished(int channel) const; // a temperature channel of the instrument in use

    TMqttSettings FMqtt;
    bool FMqttStarted = false; // FMqtt is what runs (or was refused)
    std::unique_ptr<TMqttClient> FClient;
    std::unique_ptr<TMqttClient> FClearing; // clears what was announced while MQTT is off
    TMqttStatus FMqttStatus;
    TMqttStatus FMqttTold; // the last status OnStateLine told (Off: none since the start)
    TMetricsSettings FMetricsSettings;
    THttpListener* FListener = nullptr; // serves /metrics and the page; made while either is on
    TListenerStatus FListenerStatus;
    QTimer* FListenRetry; // the wait before the next Listen
    int FListenDelayMs = 0;
    TPageRoute FPage;
    TLinkView FLink;
    TMetricsSnapshot FSnapshot;
    bool FDiscoverySent = false;
    TLinkView FDiscoveryInput; // the instrument the sensors were last announced for
};
