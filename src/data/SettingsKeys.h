#pragma once
// The settings the program keeps in its settings file: every key, its type and its default, in
// one table. All of them live in the section "Vorn meter"; the section "Ports" maps the port
// names COM1 to COM9 to device paths.
//
// Start-up reads the keys in the order of StartupKeys: the twelve main keys, then for channel 1
// to 4 in turn its on/off key, file name, text before and text after the value.

#include <QByteArray>
#include <array>

enum class TSettingType { Integer, Boolean, String };

// One key of the settings file. Names are ASCII, string defaults UTF-8; both point to string
// literals that live as long as the program.
struct TSettingKey {
    const char* Name;
    TSettingType Type;
    int IntegerDefault;        // Integer keys; Boolean keys 1 (true) or 0 (false); else 0
    const char* StringDefault; // String keys; "" for the others

    bool BoolDefault() const noexcept { return IntegerDefault != 0; }
};

namespace Settings {

// The one section of the program's settings.
inline constexpr char Section[] = "Vorn meter";

// The section of port mappings: key "COMn", value a device path such as "/dev/ttyUSB0".
inline constexpr char PortsSection[] = "Ports";

inline constexpr int ChannelCount = 4;

// Defaults of the texts written before and after a channel's value ("current temperature", "°C").
inline constexpr char DefaultMsgA[] = "現在の気温";
inline constexpr char DefaultMsgB[] = "℃";

// The main keys, each by name, in start-up read order.
inline constexpr TSettingKey Interval{"Interval", TSettingType::Integer, 10, ""}; // minutes
inline constexpr TSettingKey COM{"COM", TSettingType::String, 0, "COM1"};
inline constexpr TSettingKey Run{"Run", TSettingType::Boolean, 0, ""};
inline constexpr TSettingKey OptinView{"OptinView", TSettingType::Boolean, 0, ""};
inline constexpr TSettingKey VornVer{"VornVer", TSettingType::Integer, 1, ""};
inline constexpr TSettingKey SW{"SW", TSettingType::Boolean, 0, ""};
inline constexpr TSettingKey IO{"IO", TSettingType::Boolean, 0, ""};
inline constexpr TSettingKey Auto{"Auto", TSettingType::Boolean, 0, ""};
inline constexpr TSettingKey Temp1{"Temp1", TSettingType::Integer, 20, ""};    // degrees
inline constexpr TSettingKey Temp2{"Temp2", TSettingType::Integer, 10, ""};    // degrees
inline constexpr TSettingKey Temp1sw{"Temp1sw", TSettingType::Integer, 0, ""}; // 0 "ON", 1 "OFF"
inline constexpr TSettingKey Temp2sw{"Temp2sw", TSettingType::Integer, 1, ""};

// Every key in start-up read order.
inline constexpr std::array<TSettingKey, 12 + 4 * ChannelCount> StartupKeys{{
    Interval,
    COM,
    Run,
    OptinView,
    VornVer,
    SW,
    IO,
    Auto,
    Temp1,
    Temp2,
    Temp1sw,
    Temp2sw,
    {"CH1", TSettingType::Boolean, 0, ""},
    {"CH1FileName", TSettingType::String, 0, "CH1.txt"},
    {"CH1MsgA", TSettingType::String, 0, DefaultMsgA},
    {"CH1MsgB", TSettingType::String, 0, DefaultMsgB},
    {"CH2", TSettingType::Boolean, 0, ""},
    {"CH2FileName", TSettingType::String, 0, "CH2.txt"},
    {"CH2MsgA", TSettingType::String, 0, DefaultMsgA},
    {"CH2MsgB", TSettingType::String, 0, DefaultMsgB},
    {"CH3", TSettingType::Boolean, 0, ""},
    {"CH3FileName", TSettingType::String, 0, "CH3.txt"},
    {"CH3MsgA", TSettingType::String, 0, DefaultMsgA},
    {"CH3MsgB", TSettingType::String, 0, DefaultMsgB},
    {"CH4", TSettingType::Boolean, 0, ""},
    {"CH4FileName", TSettingType::String, 0, "CH4.txt"},
    {"CH4MsgA", TSettingType::String, 0, DefaultMsgA},
    {"CH4MsgB", TSettingType::String, 0, DefaultMsgB},
}};

// The four keys of a channel, as they stand in StartupKeys.
enum class TChannelField { Enabled, FileName, MsgA, MsgB };

// Key names of channel n: "CHn", "CHnFileName", "CHnMsgA", "CHnMsgB". Any n gives a name;
// the program uses 1 to ChannelCount.
QByteArray ChannelKey(int channel);
QByteArray ChannelFileNameKey(int channel);
QByteArray ChannelMsgAKey(int channel);
QByteArray ChannelMsgBKey(int channel);
QByteArray ChannelKeyName(int channel, TChannelField field);

// Default export file name of channel n: "CHn.txt".
QByteArray DefaultChannelFileName(int channel);

// The table row of one channel key; channel 1 to ChannelCount (throws std::out_of_range otherwise).
const TSettingKey& ChannelSetting(int channel, TChannelField field);

// Key of port COMn in the section Ports: "COMn".
QByteArray PortKey(int port);

// The publishers' sections (src/publish/PublishSettings.h reads and writes them); other programs
// and scripts write these names too. Everything is off unless Enabled=1 is written.
namespace Mqtt {
inline constexpr char Section[] = "MQTT";
inline constexpr TSettingKey Enabled{"Enabled", TSettingType::Boolean, 0, ""};
inline constexpr TSettingKey Host{"Host", TSettingType::String, 0, "localhost"};
inline constexpr TSettingKey Port{"Port", TSettingType::Integer, 1883, ""};
inline constexpr TSettingKey TLS{"TLS", TSettingType::Boolean, 0, ""}; // when missing: on for port 8883 only
inline constexpr TSettingKey CAFile{"CAFile", TSettingType::String, 0, ""};
inline constexpr TSettingKey User{"User", TSettingType::String, 0, ""};
inline constexpr TSettingKey PasswordFile{"PasswordFile", TSettingType::String, 0, ""};
inline constexpr TSettingKey TopicPrefix{"TopicPrefix", TSettingType::String, 0, "vornmeter"};
inline constexpr TSettingKey Discovery{"Discovery", TSettingType::Boolean, 1, ""};
inline constexpr TSettingKey DiscoveryPrefix{"DiscoveryPrefix", TSettingType::String, 0, "homeassistant"};
inline constexpr TSettingKey Id{"Id", TSettingType::String, 0, ""}; // made once when empty
// What this logger has announced on the broker (retained): the Id, the topic prefix and the discovery
// prefix (empty: no discovery) in force then; empty Id: nothing. Kept so that what it no longer
// stands behind is cleared (publish/Announcement.h).
inline constexpr TSettingKey AnnouncedId{"AnnouncedId", TSettingType::String, 0, ""};
inline constexpr TSettingKey AnnouncedTopicPrefix{"AnnouncedTopicPrefix", TSettingType::String, 0, ""};
inline constexpr TSettingKey AnnouncedDiscoveryPrefix{"AnnouncedDiscoveryPrefix", TSettingType::String, 0, ""};
} // namespace Mqtt

namespace Metrics {
inline constexpr char Section[] = "Metrics";
inline constexpr TSettingKey Enabled{"Enabled", TSettingType::Boolean, 0, ""};
inline constexpr TSettingKey Address{"Address", TSettingType::String, 0, "127.0.0.1"};
inline constexpr TSettingKey Port{"Port", TSettingType::Integer, 9877, ""};
} // namespace Metrics

// The page (src/web/), served on the listener of [Metrics]' Address and Port.
namespace Web {
inline constexpr char Section[] = "Web";
inline constexpr TSettingKey Enabled{"Enabled", TSettingType::Boolean, 0, ""};
} // namespace Web

// The channels' names (data/ChannelNames.h reads and writes them): Name1..Name4, each the name of
// channel n as the user typed it; empty or missing: no name, the channel is called "CHn".
namespace Channels {
inline constexpr char Section[] = "Channels";
inline constexpr std::array<TSettingKey, ChannelCount> Names{{
    {"Name1", TSettingType::String, 0, ""},
    {"Name2", TSettingType::String, 0, ""},
    {"Name3", TSettingType::String, 0, ""},
    {"Name4", TSettingType::String, 0, ""},
}};
} // namespace Channels

} // namespace Settings
