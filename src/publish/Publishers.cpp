#include "publish/Publishers.h"

#include "data/Errors.h"
#include "data/IniFile.h"
#include "http/HttpListener.h"
#include "publish/Announcement.h"
#include "publish/Backoff.h"
#include "publish/MqttClient.h"
#include "publish/MqttMessages.h"

#include <QHostAddress>
#include <QSysInfo>
#include <QTimer>

namespace {

const QByteArray SoftwareVersion = QByteArrayLiteral(VORN_VERSION);
// How long the normal end gives the broker to take the last "offline".
constexpr int FinishWaitMs = 2000;
// How long a connection made only to clear what was announced may take.
constexpr int ClearWaitMs = 10000;

// Writes the record of what was announced; false when the settings file cannot take it (the next
// connection tries again).
bool RecordAnnouncement(const QString& settingsFile, const TAnnouncement& announcement)
{
    try {
        TIniFile iniFile(settingsFile);
        StoreAnnouncement(iniFile, announcement);
        return true;
    } catch (const EIniFileError&) {
        return false;
    }
}

} // namespace

TMqttConnection ConnectionTo(const TMqttSettings& s)
{
    TMqttConnection connection;
    connection.Host = s.Host;
    connection.Port = s.Port;
    connection.Tls = s.Tls;
    connection.CaFile = s.CaFile;
    connection.User = s.User;
    connection.PasswordFile = s.PasswordFile;
    connection.ClientId = "vornmeter-" + s.Id;
    return connection;
}

TPublishers::TPublishers(QObject* parent) : QObject(parent), FListenRetry(new QTimer(this))
{
    FSnapshot.Version = SoftwareVersion;
    FListenRetry->setSingleShot(true);
    connect(FListenRetry, &QTimer::timeout, this, [this] { TakeListener(TListenerRules::TEvent::RetryDue); });
}

TPublishers::~TPublishers()
{
    // Whoever listened may be going away with this object.
    OnStateLine = nullptr;
    OnStateChanged = nullptr;
    Stop();
}

void TPublishers::Start(TIniFile& iniFile)
{
    TMqttSettings mqtt = LoadMqttSettings(iniFile);
    if (mqtt.Enabled && mqtt.Id.isEmpty()) {
        mqtt.Id = MakeLoggerId(QSysInfo::machineHostName(), iniFile.FileName());
        StoreMqttId(iniFile, mqtt.Id);
    }
    StartMqtt(iniFile, mqtt);
    StartMetrics(LoadMetricsSettings(iniFile));
}

void TPublishers::StartMqtt(TIniFile& iniFile, const TMqttSettings& mqtt)
{
    // Unchanged: the connection goes on, Home Assistant sees no gap. (What could not work is
    // tried again: the library may have been installed meanwhile.)
    if (FMqttStarted && mqtt == FMqtt && FMqttStatus.State != TMqttState::Unusable)
        return;
    StopMqtt();
    FMqtt = mqtt;
    // A value of the settings file refused as it was read keeps MQTT off with its reason, also a
    // wrong Enabled.
    const QString problem = mqtt.Enabled || !mqtt.Problem.isEmpty() ? MqttSettingsProblem(mqtt) : QString();
    if (!problem.isEmpty()) {
        // Nothing is published, so nothing announced before is cleared either.
        SetMqttStatus({TMqttState::Unusable, TMqttFailure::None, problem, 0});
        FMqttStarted = true;
        return;
    }
    const TAnnouncement before = LoadAnnouncement(iniFile);
    TAnnouncement now;
    if (mqtt.Enabled)
        now = {mqtt.Id, mqtt.TopicPrefix, mqtt.Discovery ? mqtt.DiscoveryPrefix : QByteArray()};
    const std::vector<QByteArray> stale = StaleTopics(before, now);
    // The record changes once the broker has taken the clearing: a broker that is away now gets
    // it at a later start.
    const QString settingsFile = iniFile.FileName();
    if (!mqtt.Enabled) {
        ClearOnBroker(mqtt, stale, settingsFile);
        FMqttStarted = true;
        return;
    }
    TMqttConnection connection = ConnectionTo(mqtt);
    connection.WillTopic = MqttTopic::Availability(mqtt.TopicPrefix, mqtt.Id);
    connection.WillPayload = AvailableOffline;
    if (mqtt.Discovery)
        connection.Subscription = MqttTopic::HomeAssistantStatus(mqtt.DiscoveryPrefix);
    FClient = std::make_unique<TMqttClient>(connection);
    FClient->OnStatus = [this, now, settingsFile, recorded = before == now](const TMqttStatus& status) mutable {
        // Connected: the clearing below went out first on this connection.
        if (status.State == TMqttState::Connected && !recorded)
            recorded = RecordAnnouncement(settingsFile, now);
        SetMqttStatus(status);
    };
    FClient->OnMessage = [this](const QByteArray& topic, const QByteArray& payload) {
        // Home Assistant (re)started: it has forgotten the sensors until they come again.
        if (topic == MqttTopic::HomeAssistantStatus(FMqtt.DiscoveryPrefix) && payload == "online")
            PublishDiscovery(true);
    };
    SetMqttStatus(FClient->Status());
    // What the logger announced before and no longer stands behind goes first.
    for (const QByteArray& topic : stale)
        FClient->Publish(topic, {});
    PublishAvailability();
    PublishDiscovery();
    FMqttStarted = true;
}

void TPublishers::ClearOnBroker(const TMqttSettings& mqtt, const std::vector<QByteArray>& topics,
                                const QString& settingsFile)
{
    FClearing.reset();
    if (topics.empty())
        return;
    // A connection of its own, without a will; it ends once the broker has taken the last one.
    FClearing = std::make_unique<TMqttClient>(ConnectionTo(mqtt));
    for (size_t i = 0; i + 1 < topics.size(); ++i)
        FClearing->Publish(topics[i], {});
    FClearing->OnStatus = [this, last = topics.back(), settingsFile](const TMqttStatus& status) {
        if (status.State != TMqttState::Connected)
            return; // tried again until the broker is there, or the logger ends
        RecordAnnouncement(settingsFile, {});
        FClearing->Finish(last, {}, ClearWaitMs);
        // (Not deleted inside its own report.)
        QMetaObject::invokeMethod(
            this, [this] { FClearing.reset(); }, Qt::QueuedConnection);
    };
}

void TPublishers::StopMqtt()
{
    FClearing.reset(); // a clearing that did not reach the broker is done at a later start
    if (FClient) {
        FClient->OnStatus = nullptr;
        FClient->OnMessage = nullptr;
        FClient->Finish(MqttTopic::Availability(FMqtt.TopicPrefix, FMqtt.Id), AvailableOffline, FinishWaitMs);
        FClient.reset();
    }
    FMqttStarted = false;
    FDiscoverySent = false;
    SetMqttStatus({});
}

void TPublishers::StartMetrics(const TMetricsSettings& metrics)
{
    // Unchanged and listening: the connections held go on. (Not listening: tried again at once.)
    if (FListenerStatus.State == TListenerState::Listening && metrics == FMetricsSettings)
        return;
    StopMetrics();
    FMetricsSettings = metrics;
    // A value of the settings file refused (Problem) is said as the listener's: nothing listens.
    if (!metrics.Enabled && !metrics.PageEnabled && metrics.Problem.isEmpty())
        return;
    FListener = new THttpListener(this);
    FListener->OnRequest = [this](const THttpRequestHead& request, THttpListener::TRequestId id) {
        Route(request, id);
    };
    TakeListener(TListenerRules::TEvent::Start);
}

void TPublishers::StopMetrics()
{
    TakeListener(TListenerRules::TEvent::Stop);
    delete FListener; // (also one made whose start never came)
    FListener = nullptr;
}

void TPublishers::TakeListener(TListenerRules::TEvent event, const QString& why)
{
    using TAction = TListenerRules::TAction;
    const TListenerRules::TStep step = TListenerRules::Decide(FListenerStatus.State, event);
    // Named by what the user turned on: Prometheus (as always), or the page alone.
    const QString label = FMetricsSettings.PageEnabled && !FMetricsSettings.Enabled ? QStringLiteral("ページ")
                                                                                    : QStringLiteral("Prometheus");
    switch (step.Do) {
    case TAction::None:
        return;
    case TAction::Listen:
        return Listen();
    case TAction::Serve:
    case TAction::Recover:
        FListenDelayMs = 0;
        {
            const QString host = FMetricsSettings.Address.contains(QLatin1Char(':'))
                                     ? QLatin1Char('[') + FMetricsSettings.Address + QLatin1Char(']')
                                     : FMetricsSettings.Address;
            return SetListenerStatus(
                {step.Next, label, host + QLatin1Char(':') + QString::number(FListener->Port()), 0},
                step.Do == TAction::Recover);
        }
    case TAction::WaitToRetry:
        FListenDelayMs = NextRetryDelayMs(FListenDelayMs);
        SetListenerStatus({step.Next, label, why, (FListenDelayMs + 999) / 1000}, true);
        FListenRetry->start(FListenDelayMs);
        return;
    case TAction::ReportStop:
        return SetListenerStatus({step.Next, label, why, 0}, true);
    case TAction::Close:
        FListenRetry->stop();
        FListenDelayMs = 0;
        if (FListener)
            FListener->Close();
        return SetListenerStatus({}, false);
    }
}

void TPublishers::Listen()
{
    if (!FMetricsSettings.Problem.isEmpty())
        return TakeListener(TListenerRules::TEvent::Impossible, FMetricsSettings.Problem);
    const QHostAddress address(FMetricsSettings.Address);
    if (address.isNull())
        return TakeListener(TListenerRules::TEvent::Impossible,
                            QStringLiteral("アドレスが正しくありません: %1").arg(FMetricsSettings.Address));
    const QString problem = FListener->Listen(address, quint16(FMetricsSettings.Port));
    TakeListener(problem.isEmpty() ? TListenerRules::TEvent::Listened : TListenerRules::TEvent::Failed, problem);
}

void TPublishers::Route(const THttpRequestHead& request, THttpListener::TRequestId id)
{
    if (FMetricsSettings.Enabled && request.Path == "/metrics") {
        FListener->Answer(id, MetricsResponse(MetricsText(FSnapshot)));
        return;
    }
    if (FMetricsSettings.PageEnabled && FPage) {
        FPage(request, id);
        return;
    }
    FListener->Answer(id, TextResponse("404 Not Found", FMetricsSettings.Enabled
                                                            ? "not found: the metrics are at /metrics\n"
                                                            : "not found\n"));
}

void TPublishers::SetPage(TPageRoute page)
{
    FPage = std::move(page);
}

THttpListener* TPublishers::PageListener() const
{
    return FMetricsSettings.PageEnabled && FListenerStatus.State == TListenerState::Listening ? FListener : nullptr;
}

void TPublishers::Measured(const QDateTime& time, const QByteArray& reply)
{
    const std::vector<TChannelReading> readings = ChannelReadings(reply);
    ++FSnapshot.Measurements;
    FSnapshot.LastMeasurementMs = time.toMSecsSinceEpoch();
    FSnapshot.LastAnswered = !reply.isEmpty();
    FSnapshot.Readings = readings;
    if (!FClient || reply.isEmpty())
        return;
    // Every measurement goes out, also with the values of the one before: a subscriber (Home
    // Assistant's expire_after) takes the message itself as the sign that the logger measures.
    for (const TChannelReading& reading : readings)
        if (ChannelPublished(reading.Channel))
            FClient->Publish(Topic(reading.Channel), reading.Value, true);
    FClient->Publish(MqttTopic::Reply(FMqtt.TopicPrefix, FMqtt.Id), reply, true);
}

void TPublishers::OutputState(bool on)
{
    if (FClient)
        FClient->Publish(MqttTopic::Output(FMqtt.TopicPrefix, FMqtt.Id), on ? "ON" : "OFF");
}

void TPublishers::LinkChanged(const TLinkView& link)
{
    if (link == FLink)
        return;
    const TLinkView before = std::exchange(FLink, link);
    if (link.PortLost && !before.PortLost)
        ++FSnapshot.PortLosses;
    FSnapshot.Online = link.Online;
    if (link.Online != before.Online)
        PublishAvailability();
    // The sensors follow the instrument, the interval (their expiry) and the output mode at once.
    if (link.Online
        && (!FDiscoverySent || link.VersionLine != before.VersionLine || link.Model != before.Model
            || link.IntervalMinutes != before.IntervalMinutes || link.OutputChannel != before.OutputChannel))
        PublishDiscovery();
}

void TPublishers::SetChannelNames(const TChannelNames& names)
{
    if (names == FSnapshot.Names)
        return;
    FSnapshot.Names = names;
    // Sensors already announced get their new names; others get them when they are announced.
    if (FDiscoverySent)
        PublishDiscovery();
}

void TPublishers::Stop()
{
    StopMqtt();
    StopMetrics();
}

QString TPublishers::StateLines() const
{
    QStringList lines;
    if (const QString mqtt = MqttStatusLine(FMqttStatus); !mqtt.isEmpty())
        lines += mqtt;
    if (const QString listener = ListenerStatusLine(FListenerStatus); !listener.isEmpty())
        lines += listener;
    return lines.join(QLatin1Char('\n'));
}

quint16 TPublishers::MetricsPort() const
{
    return FListenerStatus.State == TListenerState::Listening ? FListener->Port() : 0;
}

void TPublishers::SetMqttStatus(const TMqttStatus& status)
{
    if (status == FMqttStatus)
        return;
    FMqttStatus = status;
    // A line per change of state or failure, not per attempt: a retry, and the wait after it while
    // the failure stays the same, say nothing new.
    const bool retry = status.State == TMqttState::Connecting && status.Retry > 0;
    if (status.State == TMqttState::Off) {
        FMqttTold = {};
    } else if (!retry && (status.State != FMqttTold.State || status.Failure != FMqttTold.Failure)) {
        FMqttTold = status;
        if (OnStateLine)
            OnStateLine(MqttStatusLine(status), status.State == TMqttState::Unusable     ? TLevel::Error
                                                : status.State == TMqttState::BackingOff ? TLevel::Warning
                                                                                         : TLevel::Info);
    }
    if (OnStateChanged)
        OnStateChanged();
}

void TPublishers::SetListenerStatus(const TListenerStatus& status, bool tell)
{
    if (status == FListenerStatus)
        return;
    const TListenerStatus before = std::exchange(FListenerStatus, status);
    // A line per change of state or reason; a longer wait for the same reason says nothing new.
    if (OnStateLine && tell && (status.State != before.State || status.Detail != before.Detail))
        OnStateLine(ListenerStatusLine(status), status.State == TListenerState::Unusable     ? TLevel::Error
                                                : status.State == TListenerState::BackingOff ? TLevel::Warning
                                                                                             : TLevel::Info);
    if (OnStateChanged)
        OnStateChanged();
}

void TPublishers::PublishAvailability()
{
    if (FClient)
        FClient->Publish(MqttTopic::Availability(FMqtt.TopicPrefix, FMqtt.Id),
                         FLink.Online ? AvailableOnline : AvailableOffline);
}

void TPublishers::PublishDiscovery(bool again)
{
    // The sensors are announced once the instrument has said which model it is.
    if (!FClient || (!FLink.Online && !FDiscoverySent))
        return;
    if (FLink.Online)
        FDiscoveryInput = FLink;
    for (int channel = 1; channel <= 4; ++channel) {
        const bool published = ChannelPublished(channel);
        // A channel the model lacks or that serves as the output terminal: an empty retained
        // config removes its sensor, and its last value no longer stands.
        if (FMqtt.Discovery)
            FClient->Publish(MqttTopic::Discovery(FMqtt.DiscoveryPrefix, SensorUniqueId(FMqtt.Id, channel)),
                             published
                                 ? DiscoveryConfig({FMqtt.TopicPrefix, FMqtt.Id, channel, FDiscoveryInput.VersionLine,
                                                    FDiscoveryInput.IntervalMinutes, SoftwareVersion},
                                                   FSnapshot.Names.Label(channel))
                                 : QByteArray(),
                             again);
        if (!published)
            FClient->Publish(Topic(channel), {});
    }
    // The output terminal as a binary sensor, while there is one.
    if (FMqtt.Discovery)
        FClient->Publish(MqttTopic::BinaryDiscovery(FMqtt.DiscoveryPrefix, OutputUniqueId(FMqtt.Id)),
                         FDiscoveryInput.OutputChannel == 0
                             ? QByteArray()
                             : OutputDiscoveryConfig({FMqtt.TopicPrefix, FMqtt.Id, FDiscoveryInput.OutputChannel,
                                                      FDiscoveryInput.VersionLine, FDiscoveryInput.IntervalMinutes,
                                                      SoftwareVersion}),
                         again);
    FDiscoverySent = true;
}

QByteArray TPublishers::Topic(int channel) const
{
    return MqttTopic::Channel(FMqtt.TopicPrefix, FMqtt.Id, channel);
}

bool TPublishers::ChannelPublished(int channel) const
{
    const TLinkView& instrument = FLink.Online ? FLink : FDiscoveryInput;
    return channel <= ChannelCountOfModel(instrument.Model) && channel != instrument.OutputChannel;
}
