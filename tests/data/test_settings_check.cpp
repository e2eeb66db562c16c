// What the program says about values of the settings file it does not use as written: the line
// for a value of "Vorn meter" read as a value of its own, and the refusals of the added sections.
#include "data/SettingsCheck.h"
#include "support/Printers.h"

#include <gtest/gtest.h>
#include <optional>

using namespace SettingsCheck;

TEST(SettingsCheck, AValueOfVornMeterNotUsedAsWrittenIsOneLineWithKeyFoundAndUsed)
{
    const struct {
        const TSettingKey& Key;
        std::optional<QByteArray> Found; // nullopt: the key is missing
        QByteArray Used;
        const char* Line; // "": nothing to say
    } cases[] = {
        // Missing, or used as written (in any integer form the file format reads): nothing.
        {Settings::Interval, std::nullopt, "10", ""},
        {Settings::Interval, "10", "10", ""},
        {Settings::Interval, "0x0A", "10", ""},
        {Settings::Interval, "$a", "10", ""},
        {Settings::Interval, "+10", "10", ""},
        {Settings::Temp1, "-0", "0", ""},
        // Not an integer: the default, said.
        {Settings::Interval, "abc", "10",
         "設定ファイルの [Vorn meter] Interval=abc: 整数ではありません。10 を使います"},
        {Settings::Interval, "10 min", "10",
         "設定ファイルの [Vorn meter] Interval=10 min: 整数ではありません。10 を使います"},
        {Settings::Interval, "4294967296", "10",
         "設定ファイルの [Vorn meter] Interval=4294967296: 範囲外です。10 を使います"},
        {Settings::VornVer, "", "1", "設定ファイルの [Vorn meter] VornVer=: 値が空です。1 を使います"},
        // In its form but held in a range, or no choice: the value used is said.
        {Settings::Interval, "0", "1", "設定ファイルの [Vorn meter] Interval=0: 範囲外です。1 を使います"},
        {Settings::Temp1, "150", "100", "設定ファイルの [Vorn meter] Temp1=150: 範囲外です。100 を使います"},
        {Settings::Temp2sw, "7", "-1", "設定ファイルの [Vorn meter] Temp2sw=7: 範囲外です。-1 を使います"},
        // Booleans: any integer is one (2 is true); only a word is not.
        {Settings::Run, "2", "1", ""},
        {Settings::Run, "-1", "1", ""},
        {Settings::SW, "yes", "0", "設定ファイルの [Vorn meter] SW=yes: 整数ではありません。0 を使います"},
        // The port: a name that is none opens COM1; a valid one in any case is used as written.
        {Settings::COM, "COM3", "COM3", ""},
        {Settings::COM, "com3", "com3", ""},
        {Settings::COM, "COM99", "COM1",
         "設定ファイルの [Vorn meter] COM=COM99: COM1 から COM9 のポート名ではありません。COM1 を使います"},
        {Settings::COM, "", "COM1",
         "設定ファイルの [Vorn meter] COM=: COM1 から COM9 のポート名ではありません。COM1 を使います"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Key.Name) + "=" + c.Found.value_or("<missing>").toStdString());
        EXPECT_EQ(UnusedValueLine(c.Key, c.Found, c.Used), QString::fromUtf8(c.Line));
    }
}

TEST(SettingsCheck, ALongValueIsShownCut)
{
    const QByteArray word = QByteArray(100, 'x');
    const QString line = UnusedValueLine(Settings::Interval, word, "10");
    EXPECT_TRUE(line.contains(QString(MaxShownLength, 'x') + QStringLiteral("…:"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QString(MaxShownLength + 1, 'x')));
    EXPECT_EQ(Shown("温室"), QStringLiteral("温室")); // characters, not bytes
}

TEST(SettingsCheck, AddedSectionsTakeSwitchesAs0Or1AndPortsFrom1To65535)
{
    const struct {
        QByteArray Text;
        bool Switch; // SwitchProblem has nothing to say
        bool Port;   // PortProblem has nothing to say
    } cases[] = {
        {"", true, true}, // empty: the key's default
        {"0", true, false},
        {"1", true, true},
        {" 1", true, true},
        {"0x1", true, true},
        {"2", false, true},
        {"true", false, false},
        {"yes", false, false},
        {"-1", false, false},
        {"65535", false, true},
        {"65536", false, false},
        {"70000", false, false},
        {"1883x", false, false},
        {"99999999999", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(SwitchProblem(c.Text).isEmpty(), c.Switch) << SwitchProblem(c.Text).toStdString();
        EXPECT_EQ(PortProblem(c.Text).isEmpty(), c.Port) << PortProblem(c.Text).toStdString();
    }
    EXPECT_EQ(PortProblem("70000"), QStringLiteral("1 から 65535 のポート番号ではありません"));
    EXPECT_EQ(SwitchProblem("yes"), QStringLiteral("0 (オフ) か 1 (オン) ではありません"));
    EXPECT_EQ(RefusedValueLine("MQTT", "Port", "70000", PortProblem("70000")),
              QStringLiteral("設定ファイルの [MQTT] Port=70000 を使えません: 1 から 65535 のポート番号ではありません"));
}
