#include "publish/Publishers.h"

#include "data/IniFile.h"
#include "publish/MetricsServer.h"
#include "publish/MqttClient.h"
#include "publish/MqttMessages.h"

#include <QHostAddress>
#include <QSysInfo>

namespace {

const QByteArray SoftwareVersion = QByteArrayLiteral(VORN_VERSION);
// How long the normal end waits for the broker to take the last "offline".
constexpr int FinishWaitMs = 2000;

} // namespace

TPublishers::TPublishers(QObject* parent) : QObject(parent)
{
    FSnapshot.Version = SoftwareVersion;
}

TPublishers::~TPublishers()
{
    Stop();
}

void TPublishers::Start(TIniFile& iniFile, const QString& portName)
{
    Stop();
    FMqtt = LoadMqttSettings(iniFile);
    const TMetricsSettings metrics = LoadMetricsSettings(iniFile);
    if (FMqtt.Enabled) {
        if (FMqtt.Id.isEmpty()) {
            FMqtt.Id = MakeLoggerId(QSysInfo::machineHostName(), portName);
            StoreMqttId(iniFile, FMqtt.Id);
        }
        QString problem = TopicPrefixProblem(FMqtt.TopicPrefix);
        if (problem.isEmpty() && FMqtt.Discovery)
            problem = TopicPrefixProblem(FMqtt.DiscoveryPrefix);
        TMqttConnection connection;
        if (problem.isEmpty() && !FMqtt.PasswordFile.isEmpty()) {
            TPasswordRead read = ReadPasswordFile(FMqtt.PasswordFile);
            problem = read.Error;
            connection.Password = std::move(read.Password);
        }
        if (!problem.isEmpty()) {
            SetMqttStatus({TMqttState::Unusable, problem});
        } else {
            connection.Host = FMqtt.Host;
            connection.Port = FMqtt.Port;
            connection.Tls = FMqtt.Tls;
            connection.CaFile = FMqtt.CaFile;
            connection.User = FMqtt.User;
            connection.ClientId = "vornmeter-" + FMqtt.Id;
            connection.WillTopic = MqttTopic::Availability(FMqtt.TopicPrefix, FMqtt.Id);
            connection.WillPayload = AvailableOffline;
            if (FMqtt.Discovery)
                connection.Subscription = MqttTopic::HomeAssistantStatus(FMqtt.DiscoveryPrefix);
            FClient = std::make_unique<TMqttClient>(connection);
            FClient->OnStatus = [this](const TMqttStatus& status) { SetMqttStatus(status); };
            FClient->OnMessage = [this](const QByteArray& topic, const QByteArray& payload) {
                // Home Assistant (re)started: it has forgotten the sensors until they come again.
                if (topic == MqttTopic::HomeAssistantStatus(FMqtt.DiscoveryPrefix) && payload == "online")
                    PublishDiscovery();
            };
            SetMqttStatus(FClient->Status());
            PublishAvailability();
            PublishDiscovery();
        }
    }
    if (metrics.Enabled) {
        FMetrics = new TMetricsServer(this);
        const QHostAddress address(metrics.Address);
        const QString problem = address.isNull() ? QStringLiteral("アドレスが正しくありません: %1").arg(metrics.Address)
                                                 : FMetrics->Listen(address, quint16(metrics.Port));
        SetMetricsProblem(problem);
        UpdateMetrics();
    }
}

void TPublishers::Measured(const QDateTime& time, const QByteArray& reply)
{
    const std::vector<TChannelReading> readings = ChannelReadings(reply);
    ++FSnapshot.Measurements;
    FSnapshot.LastMeasurementMs = time.toMSecsSinceEpoch();
    FSnapshot.LastAnswered = !reply.isEmpty();
    FSnapshot.Readings = readings;
    UpdateMetrics();
    if (!FClient || reply.isEmpty())
        return;
    for (const TChannelReading& reading : readings)
        FClient->Publish(Topic(reading.Channel), reading.Value);
    FClient->Publish(MqttTopic::Reply(FMqtt.TopicPrefix, FMqtt.Id), reply);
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
    UpdateMetrics();
    if (link.Online != before.Online)
        PublishAvailability();
    if (link.Online
        && (!FDiscoverySent || link.VersionLine != before.VersionLine || link.Model != before.Model
            || link.IntervalMinutes != before.IntervalMinutes))
        PublishDiscovery();
}

void TPublishers::Stop()
{
    if (FClient) {
        FClient->OnStatus = nullptr;
        FClient->OnMessage = nullptr;
        FClient->Finish(MqttTopic::Availability(FMqtt.TopicPrefix, FMqtt.Id), AvailableOffline, FinishWaitMs);
        FClient.reset();
    }
    FMqttStatus = {};
    FDiscoverySent = false;
    delete FMetrics;
    FMetrics = nullptr;
    FMetricsProblem.clear();
}

QString TPublishers::StateLines() const
{
    QStringList lines;
    if (const QString mqtt = MqttStatusLine(FMqttStatus); !mqtt.isEmpty())
        lines += mqtt;
    if (!FMetricsProblem.isEmpty())
        lines += FMetricsProblem;
    return lines.join(QLatin1Char('\n'));
}

quint16 TPublishers::MetricsPort() const
{
    return FMetrics && FMetricsProblem.isEmpty() ? FMetrics->Port() : 0;
}

void TPublishers::SetMqttStatus(const TMqttStatus& status)
{
    if (status == FMqttStatus)
        return;
    FMqttStatus = status;
    if (OnStateLine && status.State != TMqttState::Off)
        OnStateLine(MqttStatusLine(status));
}

void TPublishers::SetMetricsProblem(const QString& problem)
{
    FMetricsProblem = problem.isEmpty() ? QString() : QStringLiteral("Prometheus: 待ち受けできません: ") + problem;
    if (OnStateLine && !FMetricsProblem.isEmpty())
        OnStateLine(FMetricsProblem);
}

void TPublishers::PublishAvailability()
{
    if (FClient)
        FClient->Publish(MqttTopic::Availability(FMqtt.TopicPrefix, FMqtt.Id),
                         FLink.Online ? AvailableOnline : AvailableOffline);
}

void TPublishers::PublishDiscovery()
{
    // The sensors are announced once the instrument has said which model it is.
    if (!FClient || !FMqtt.Discovery || (!FLink.Online && !FDiscoverySent))
        return;
    if (FLink.Online) {
        FDiscoveryInput.VersionLine = FLink.VersionLine;
        FDiscoveryInput.Model = FLink.Model;
        FDiscoveryInput.IntervalMinutes = FLink.IntervalMinutes;
    }
    const int channels = ChannelCountOfModel(FDiscoveryInput.Model);
    for (int channel = 1; channel <= 4; ++channel) {
        const QByteArray topic = MqttTopic::Discovery(FMqtt.DiscoveryPrefix, SensorUniqueId(FMqtt.Id, channel));
        // A channel this model does not have: an empty retained config removes its sensor.
        FClient->Publish(topic,
                         channel > channels
                             ? QByteArray()
                             : DiscoveryConfig({FMqtt.TopicPrefix, FMqtt.Id, channel, FDiscoveryInput.VersionLine,
                                                FDiscoveryInput.IntervalMinutes, SoftwareVersion}));
    }
    FDiscoverySent = true;
}

void TPublishers::UpdateMetrics()
{
    if (FMetrics)
        FMetrics->SetText(MetricsText(FSnapshot));
}

QByteArray TPublishers::Topic(int channel) const
{
    return MqttTopic::Channel(FMqtt.TopicPrefix, FMqtt.Id, channel);
}
