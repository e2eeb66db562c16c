#pragma once
// What goes to the MQTT broker: topics, payloads and Home Assistant's discovery configs. Pure.
//
// Under <prefix>/<id>/: ch1 .. ch4 (each channel's number), output ("ON"/"OFF"), reply (the whole
// temperature line) and availability ("online"/"offline"). Home Assistant finds the sensors under
// <discovery prefix>/sensor/<unique id>/config.

#include <QByteArray>
#include <vector>

// A channel's reading: its number n (1..4) and its value as a bare number, the channel's field of
// the reply (the field the export files write) without its blanks.
struct TChannelReading {
    int Channel = 0;
    QByteArray Value;
    double Number = 0;

    bool operator==(const TChannelReading&) const = default;
};

// The readings of a temperature reply: channel 1 to 4, each field that is a finite number.
// A field that is no number (empty, text, an infinity) gives no reading.
std::vector<TChannelReading> ChannelReadings(const QByteArray& reply);

// The channels a model has: 3 temperatures on model 2, 4 on every other model.
int ChannelCountOfModel(int model);

namespace MqttTopic {
QByteArray Channel(const QByteArray& prefix, const QByteArray& id, int channel); // <prefix>/<id>/ch<n>
QByteArray Output(const QByteArray& prefix, const QByteArray& id);               // <prefix>/<id>/output
QByteArray Reply(const QByteArray& prefix, const QByteArray& id);                // <prefix>/<id>/reply
QByteArray Availability(const QByteArray& prefix, const QByteArray& id);         // <prefix>/<id>/availability
// <discoveryPrefix>/status: where Home Assistant announces itself ("online").
QByteArray HomeAssistantStatus(const QByteArray& discoveryPrefix);
// <discoveryPrefix>/sensor/<unique id>/config
QByteArray Discovery(const QByteArray& discoveryPrefix, const QByteArray& uniqueId);
QByteArray BinaryDiscovery(const QByteArray& discoveryPrefix, const QByteArray& uniqueId);
} // namespace MqttTopic

inline const QByteArray AvailableOnline = QByteArrayLiteral("online");
inline const QByteArray AvailableOffline = QByteArrayLiteral("offline");

// "vornmeter_<id>_ch<n>": the sensor's unique id in Home Assistant.
QByteArray SensorUniqueId(const QByteArray& id, int channel);
QByteArray OutputUniqueId(const QByteArray& id);

// What the discovery config of one channel says.
struct TDiscoveryInput {
    QByteArray TopicPrefix;
    QByteArray Id;
    int Channel = 1;
    QByteArray VersionLine;  // the instrument's version reply: the device's model
    int IntervalMinutes = 1; // readings expire after three intervals
    QByteArray SoftwareVersion;
};

// The retained config message (compact JSON): name, unique_id, device_class temperature,
// unit_of_measurement °C, state_class measurement, state_topic, availability_topic,
// expire_after (three intervals, in seconds), device (identifiers, name, model, sw_version,
// manufacturer) and origin (name, sw).
QByteArray DiscoveryConfig(const TDiscoveryInput& input);
QByteArray OutputDiscoveryConfig(const TDiscoveryInput& input);
