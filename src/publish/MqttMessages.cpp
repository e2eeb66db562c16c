#include "publish/MqttMessages.h"

#include "device/VornCommands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

} // namespace MqttTopic

QByteArray SensorUniqueId(const QByteArray& id, int channel)
{
    return "vornmeter_" + id + "_ch" + QByteArray::number(channel);
}

QByteArray DiscoveryConfig(const TDiscoveryInput& in)
{
    const QString version = QString::fromUtf8(in.SoftwareVersion);
    const QString model =
        in.VersionLine.trimmed().isEmpty() ? QStringLiteral("Vorn") : QString::fromUtf8(in.VersionLine.trimmed());
    const QString idText = QString::fromUtf8(in.Id);
    const QJsonObject device{
        {"identifiers", QJsonArray{QStringLiteral("vornmeter_") + idText}},
        {"name", QStringLiteral("Vornmeter ") + idText},
        {"model", model},
        {"manufacturer", QStringLiteral("Vorn")},
        {"sw_version", version},
    };
    const QJsonObject origin{{"name", QStringLiteral("Vornmeter")}, {"sw", version}};
    // Three intervals, in seconds, held within what a JSON reader's integer takes.
    const qint64 expire =
        std::min<qint64>(qint64(std::max(in.IntervalMinutes, 1)) * 60 * 3, std::numeric_limits<int>::max());
    const QJsonObject config{
        {"name", QStringLiteral("CH%1").arg(in.Channel)},
        {"unique_id", QString::fromUtf8(SensorUniqueId(in.Id, in.Channel))},
        {"device_class", QStringLiteral("temperature")},
        {"unit_of_measurement", QStringLiteral("°C")},
        {"state_class", QStringLiteral("measurement")},
        {"state_topic", QString::fromUtf8(MqttTopic::Channel(in.TopicPrefix, in.Id, in.Channel))},
        {"availability_topic", QString::fromUtf8(MqttTopic::Availability(in.TopicPrefix, in.Id))},
        {"expire_after", expire},
        {"device", device},
        {"origin", origin},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

// TEMPORARY until the rules land
QByteArray MqttTopic::BinaryDiscovery(const QByteArray& discoveryPrefix, const QByteArray& uniqueId)
{
    return discoveryPrefix + "/binary_sensor/" + uniqueId + "/config";
}
QByteArray OutputUniqueId(const QByteArray& id)
{
    return "vornmeter_" + id + "_output";
}
QByteArray OutputDiscoveryConfig(const TDiscoveryInput& input)
{
    return "{\"state_topic\":\"" + MqttTopic::Output(input.TopicPrefix, input.Id) + "\"}";
}
