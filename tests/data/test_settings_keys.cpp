// The table of settings keys: start-up read order, types, defaults, and the channel key names
// built for channel n agreeing with the table.
#include "data/SettingsKeys.h"

#include <cctype>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

using namespace Settings;

TEST(SettingsKeys, MainKeysInStartupOrderWithTypesAndDefaults)
{
    struct TRow {
        const char* Name;
        TSettingType Type;
        int IntegerDefault;
        const char* StringDefault;
    };
    const TRow rows[] = {
        {"Interval", TSettingType::Integer, 10, ""}, {"COM", TSettingType::String, 0, "COM1"},
        {"Run", TSettingType::Boolean, 0, ""},       {"OptinView", TSettingType::Boolean, 0, ""},
        {"VornVer", TSettingType::Integer, 1, ""},   {"SW", TSettingType::Boolean, 0, ""},
        {"IO", TSettingType::Boolean, 0, ""},        {"Auto", TSettingType::Boolean, 0, ""},
        {"Temp1", TSettingType::Integer, 20, ""},    {"Temp2", TSettingType::Integer, 10, ""},
        {"Temp1sw", TSettingType::Integer, 0, ""},   {"Temp2sw", TSettingType::Integer, 1, ""},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].Name);
        EXPECT_STREQ(StartupKeys[i].Name, rows[i].Name);
        EXPECT_EQ(StartupKeys[i].Type, rows[i].Type);
        EXPECT_EQ(StartupKeys[i].IntegerDefault, rows[i].IntegerDefault);
        EXPECT_STREQ(StartupKeys[i].StringDefault, rows[i].StringDefault);
    }
    EXPECT_STREQ(Section, "Vorn meter");
    EXPECT_STREQ(PortsSection, "Ports");
}

TEST(SettingsKeys, ChannelKeysFollowChannelByChannel)
{
    for (int channel = 1; channel <= ChannelCount; ++channel) {
        SCOPED_TRACE(channel);
        const std::string n = std::to_string(channel);
        const std::size_t first = 12 + 4 * static_cast<std::size_t>(channel - 1);
        EXPECT_EQ(StartupKeys[first].Name, "CH" + n);
        EXPECT_EQ(StartupKeys[first].Type, TSettingType::Boolean);
        EXPECT_FALSE(StartupKeys[first].BoolDefault());
        EXPECT_EQ(StartupKeys[first + 1].Name, "CH" + n + "FileName");
        EXPECT_EQ(StartupKeys[first + 1].StringDefault, "CH" + n + ".txt");
        EXPECT_EQ(StartupKeys[first + 2].Name, "CH" + n + "MsgA");
        EXPECT_STREQ(StartupKeys[first + 2].StringDefault, "現在の気温");
        EXPECT_EQ(StartupKeys[first + 3].Name, "CH" + n + "MsgB");
        EXPECT_STREQ(StartupKeys[first + 3].StringDefault, "℃");
        for (std::size_t k = first + 1; k <= first + 3; ++k)
            EXPECT_EQ(StartupKeys[k].Type, TSettingType::String);

        // The built names and the accessors agree with the table.
        EXPECT_EQ(ChannelKey(channel), StartupKeys[first].Name);
        EXPECT_EQ(ChannelFileNameKey(channel), StartupKeys[first + 1].Name);
        EXPECT_EQ(ChannelMsgAKey(channel), StartupKeys[first + 2].Name);
        EXPECT_EQ(ChannelMsgBKey(channel), StartupKeys[first + 3].Name);
        EXPECT_EQ(DefaultChannelFileName(channel), StartupKeys[first + 1].StringDefault);
        for (const TChannelField field :
             {TChannelField::Enabled, TChannelField::FileName, TChannelField::MsgA, TChannelField::MsgB})
            EXPECT_EQ(ChannelKeyName(channel, field), ChannelSetting(channel, field).Name);
    }
    EXPECT_EQ(StartupKeys.size(), 28u);
    EXPECT_THROW(ChannelSetting(0, TChannelField::Enabled), std::out_of_range);
    EXPECT_THROW(ChannelSetting(5, TChannelField::MsgB), std::out_of_range);
}

TEST(SettingsKeys, NamesAreUniqueWithoutRegardToCaseAndPortKeys)
{
    std::set<std::string> seen;
    for (const TSettingKey& key : StartupKeys) {
        std::string lower = key.Name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(seen.insert(lower).second) << key.Name;
    }
    EXPECT_EQ(PortKey(1), "COM1");
    EXPECT_EQ(PortKey(9), "COM9");
}
