#include "SettingsKeys.h"

#include <stdexcept>

namespace Settings {

namespace {

constexpr qsizetype MainKeyCount = 12;
constexpr int FieldsPerChannel = 4;

const char* FieldSuffix(TChannelField field)
{
    switch (field) {
    case TChannelField::Enabled:
        return "";
    case TChannelField::FileName:
        return "FileName";
    case TChannelField::MsgA:
        return "MsgA";
    case TChannelField::MsgB:
        return "MsgB";
    }
    return "";
}

} // namespace

QByteArray ChannelKeyName(int channel, TChannelField field)
{
    return "CH" + QByteArray::number(channel) + FieldSuffix(field);
}

QByteArray ChannelKey(int channel)
{
    return ChannelKeyName(channel, TChannelField::Enabled);
}

QByteArray ChannelFileNameKey(int channel)
{
    return ChannelKeyName(channel, TChannelField::FileName);
}

QByteArray ChannelMsgAKey(int channel)
{
    return ChannelKeyName(channel, TChannelField::MsgA);
}

QByteArray ChannelMsgBKey(int channel)
{
    return ChannelKeyName(channel, TChannelField::MsgB);
}

QByteArray DefaultChannelFileName(int channel)
{
    return "CH" + QByteArray::number(channel) + ".txt";
}

const TSettingKey& ChannelSetting(int channel, TChannelField field)
{
    if (channel < 1 || channel > ChannelCount)
        throw std::out_of_range("channel number outside 1 to 4");
    const qsizetype index = MainKeyCount + (channel - 1) * FieldsPerChannel + static_cast<int>(field);
    return StartupKeys[static_cast<std::size_t>(index)];
}

QByteArray PortKey(int port)
{
    return "COM" + QByteArray::number(port);
}

} // namespace Settings
