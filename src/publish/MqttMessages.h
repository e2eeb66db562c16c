#pragma once
// What goes to the MQTT broker: topics, payloads and Home Assistant's discovery configs. Pure.
//
// Under <prefix>/<id>/: ch1 .. ch4 (each channel's number), output ("ON"/"OFF"), reply (the whole
// temperature line) and availability ("online"/"offline"). Home Assistant finds the sensors under
// <discovery prefix>/sensor/<unique id>/config, and the output terminal under
// <discovery prefix>/binary_sensor/<unique id>/config. The configs use the full key names of Home
// Assistant's MQTT schemas (no abbreviations), and only keys those schemas know.

#include <QByteArray>
#include <QString>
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
// <discoveryPrefix>/binary_sensor/<unique id>/config
QByteArray BinaryDiscovery(const QByteArray& discoveryPrefix, const QByteArray& uniqueId);
} // namespace MqttTopic

// Every retained topic a logger with this Id may have published: ch1 .. ch4, output, reply and
// availability under prefix, and with discovery the configs of the four channel sensors and of
// the output terminal under discoveryPrefix. For taking back what a logger no longer stands behind.
std::vector<QByteArray> RetainedTopics(const QByteArray& prefix, const QByteArray& discoveryPrefix,
                                       const QByteArray& id, bool discovery);

inline const QByteArray AvailableOnline = QByteArrayLiteral("online");
inline const QByteArray AvailableOffline = QByteArrayLiteral("offline");

// "vornmeter_<id>_ch<n>": the sensor's unique id in Home Assistant.
QByteArray SensorUniqueId(const QByteArray& id, int channel);
// "vornmeter_<id>_output": the output terminal's unique id in Home Assistant.
QByteArray OutputUniqueId(const QByteArray& id);

// The instrument's firmware version in its version line: the version that follows the word "FW"
// or "Firmware" (any case; a ":" or "=" and blanks may stand between, and a "v" before the
// number is dropped): digits, then groups of letters and digits joined by ".", "_" or "-".
// "VORN-TM 1 FW 1.08" gives "1.08", "... fw:v2.1b build 7" gives "2.1b". Empty when the line
// names no firmware ("VORN", "FW beta", "AFW 1.0").
QByteArray FirmwareOfVersionLine(const QByteArray& versionLine);

// What the discovery configs say.
struct TDiscoveryInput {
    QByteArray TopicPrefix;
    QByteArray Id;
    int Channel = 1;            // the channel sensor's; the output terminal's config ignores it
    QByteArray VersionLine;     // the instrument's version reply: the device's model and firmware
    int IntervalMinutes = 1;    // readings expire after three intervals
    QByteArray SoftwareVersion; // this program's version, named in origin
};

// The device block both configs share: identifiers ["vornmeter_<id>"], name "Vornmeter <id>",
// model (the version line, or "Vorn" when it is empty), manufacturer "Vorn" and, when the version
// line names one, sw_version = the instrument's firmware (FirmwareOfVersionLine). The origin
// block names this program: name "Vornmeter" and sw_version = SoftwareVersion (left out when
// empty).

// A channel sensor's retained config message (compact JSON): name (the channel's label, name, or
// "CH<n>" when it is empty; the topics and the unique id keep "ch<n>" whatever it is), unique_id,
// device_class temperature, unit_of_measurement °C, state_class measurement, state_topic,
// availability_topic, expire_after (three intervals, in seconds), device and origin.
QByteArray DiscoveryConfig(const TDiscoveryInput& input, const QString& name = {});

// The output terminal's retained config message, a binary_sensor (compact JSON): name "Output",
// unique_id (OutputUniqueId), state_topic <prefix>/<id>/output, payload_on "ON", payload_off
// "OFF", availability_topic, device and origin. No expire_after: the state is published when it
// is read, not at each measurement.
QByteArray OutputDiscoveryConfig(const TDiscoveryInput& input);
