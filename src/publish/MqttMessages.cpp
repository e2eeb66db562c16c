#include "publish/MqttMessages.h"

#include "device/VornCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <limits>

std::vector<TChannelReading> ChannelReadings(const QByteArray& reply)
{
    std::vector<TChannelReading> readings;
    for (int channel = 1; channel <= 4; ++channel) {
        const QByteArray field = ChannelField(reply, channel);
        const std::optional<double> number = ParseReplyNumber(field);
        if (number && std::isfinite(*number))
            readings.push_back({channel, field.trimmed(), *number});
    }
    return readings;
}

int ChannelCountOfModel(int model)
{
    return model == 2 ? 3 : 4;
}

namespace MqttTopic {

QByteArray Channel(const QByteArray& prefix, const QByteArray& id, int channel)
{
    return prefix + '/' + id + "/ch" + QByteArray::number(channel);
}

QByteArray Output(const QByteArray& prefix, const QByteArray& id)
{
    return prefix + '/' + id + "/output";
}

QByteArray Reply(const QByteArray& prefix, const QByteArray& id)
{
    return prefix + '/' + id + "/reply";
}

QByteArray Availability(const QByteArray& prefix, const QByteArray& id)
{
    return prefix + '/' + id + "/availability";
}

QByteArray HomeAssistantStatus(const QByteArray& discoveryPrefix)
{
    return discoveryPrefix + "/status";
}

QByteArray Discovery(const QByteArray& discoveryPrefix, const QByteArray& uniqueId)
{
    return discoveryPrefix + "/sensor/" + uniqueId + "/config";
}

QByteArray BinaryDiscovery(const QByteArray& discoveryPrefix, const QByteArray& uniqueId)
{
    return discoveryPrefix + "/binary_sensor/" + uniqueId + "/config";
}

} // namespace MqttTopic

std::vector<QByteArray> RetainedTopics(const QByteArray& prefix, const QByteArray& discoveryPrefix,
                                       const QByteArray& id, bool discovery)
{
    std::vector<QByteArray> topics;
    for (int channel = 1; channel <= 4; ++channel)
        topics.push_back(MqttTopic::Channel(prefix, id, channel));
    topics.push_back(MqttTopic::Output(prefix, id));
    topics.push_back(MqttTopic::Reply(prefix, id));
    topics.push_back(MqttTopic::Availability(prefix, id));
    if (discovery) {
        for (int channel = 1; channel <= 4; ++channel)
            topics.push_back(MqttTopic::Discovery(discoveryPrefix, SensorUniqueId(id, channel)));
        topics.push_back(MqttTopic::BinaryDiscovery(discoveryPrefix, OutputUniqueId(id)));
    }
    return topics;
}

QByteArray SensorUniqueId(const QByteArray& id, int channel)
{
    return "vornmeter_" + id + "_ch" + QByteArray::number(channel);
}

QByteArray OutputUniqueId(const QByteArray& id)
{
    return "vornmeter_" + id + "_output";
}

QByteArray FirmwareOfVersionLine(const QByteArray& versionLine)
{
    // The line's bytes as Latin-1, one character each: the version is ASCII whatever the rest is.
    static const QRegularExpression firmware(
        QStringLiteral("(?:^|[^A-Za-z0-9])(?:FW|FIRMWARE)[ \\t]*[:=]?[ \\t]*V?([0-9]+(?:[._-][A-Za-z0-9]+)*)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = firmware.match(QString::fromLatin1(versionLine));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

namespace {

QJsonObject DeviceBlock(const TDiscoveryInput& in)
{
    const QString model =
        in.VersionLine.trimmed().isEmpty() ? QStringLiteral("Vorn") : QString::fromUtf8(in.VersionLine.trimmed());
    const QString idText = QString::fromUtf8(in.Id);
    QJsonObject device{
        {"identifiers", QJsonArray{QStringLiteral("vornmeter_") + idText}},
        {"name", QStringLiteral("Vornmeter ") + idText},
        {"model", model},
        {"manufacturer", QStringLiteral("Vorn")},
    };
    if (const QByteArray firmware = FirmwareOfVersionLine(in.VersionLine); !firmware.isEmpty())
        device.insert("sw_version", QString::fromLatin1(firmware));
    return device;
}

QJsonObject OriginBlock(const TDiscoveryInput& in)
{
    QJsonObject origin{{"name", QStringLiteral("Vornmeter")}};
    if (!in.SoftwareVersion.isEmpty())
        origin.insert("sw_version", QString::fromUtf8(in.SoftwareVersion));
    return origin;
}

} // namespace

QByteArray DiscoveryConfig(const TDiscoveryInput& in, const QString& name)
{
    // Three intervals, in seconds, held within what a JSON reader's integer takes.
    const qint64 expire =
        std::min<qint64>(qint64(std::max(in.IntervalMinutes, 1)) * 60 * 3, std::numeric_limits<int>::max());
    const QJsonObject config{
        {"name", name.isEmpty() ? QStringLiteral("CH%1").arg(in.Channel) : name},
        {"unique_id", QString::fromUtf8(SensorUniqueId(in.Id, in.Channel))},
        {"device_class", QStringLiteral("temperature")},
        {"unit_of_measurement", QStringLiteral("°C")},
        {"state_class", QStringLiteral("measurement")},
        {"state_topic", QString::fromUtf8(MqttTopic::Channel(in.TopicPrefix, in.Id, in.Channel))},
        {"availability_topic", QString::fromUtf8(MqttTopic::Availability(in.TopicPrefix, in.Id))},
        {"expire_after", expire},
        {"device", DeviceBlock(in)},
        {"origin", OriginBlock(in)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QByteArray OutputDiscoveryConfig(const TDiscoveryInput& in)
{
    const QJsonObject config{
        {"name", QStringLiteral("Output")},
        {"unique_id", QString::fromUtf8(OutputUniqueId(in.Id))},
        {"state_topic", QString::fromUtf8(MqttTopic::Output(in.TopicPrefix, in.Id))},
        {"payload_on", QStringLiteral("ON")},
        {"payload_off", QStringLiteral("OFF")},
        {"availability_topic", QString::fromUtf8(MqttTopic::Availability(in.TopicPrefix, in.Id))},
        {"device", DeviceBlock(in)},
        {"origin", OriginBlock(in)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}
