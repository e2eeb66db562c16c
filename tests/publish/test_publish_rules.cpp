// The publishers' pure rules: readings taken from a reply, the logger's id, topic prefixes and
// user names the broker cannot take, the password file, the waits between attempts, the settings
// sections, the discovery configs (checked against Home Assistant's schemas), the retained topics,
// the metrics text and the endpoint's HTTP answers.
#include "data/IniFile.h"
#include "publish/MetricsText.h"
#include "publish/MqttMessages.h"
#include "publish/MqttState.h"
#include "publish/PublishSettings.h"
#include "support/Brokers.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Values(const std::vector<TChannelReading>& readings)
{
    QByteArray text;
    for (const TChannelReading& reading : readings)
        text += "ch" + QByteArray::number(reading.Channel) + '=' + reading.Value + ';';
    return text;
}

} // namespace

TEST(PublishRulesTest, ChannelReadingsAreTheExportFieldsThatAreNumbers)
{
    const struct {
        QByteArray Reply;
        QByteArray Expected;
    } cases[] = {
        {"23.5,24.0,22.1,25.3", "ch1=23.5;ch2=24.0;ch3=22.1;ch4=25.3;"},
        {" 23.5 , -4.0", "ch1=23.5;ch2=-4.0;"},    // blanks go, the sign stays
        {"23.5,,ERR,25.3", "ch1=23.5;ch4=25.3;"},  // empty and text fields publish nothing
        {"1e999,2", "ch2=2;"},                     // an infinity is no reading
        {"", ""},                                  // no answer
        {"1,2,3,4,5", "ch1=1;ch2=2;ch3=3;ch4=4;"}, // four channels at most
        {"23.5\t,1", "ch2=1;"},                    // a tab makes the field no number
    };
    for (const auto& c : cases)
        EXPECT_EQ(Values(ChannelReadings(c.Reply)), c.Expected) << c.Reply.constData();
}

TEST(PublishRulesTest, TheLoggerIdKeepsOnlyNameCharacters)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("vornmeter.ini");
    const QByteArray hash = MakeLoggerId("", file).mid(qsizetype(sizeof "vornmeter-") - 1);
    EXPECT_EQ(hash.size(), 8);
    EXPECT_EQ(MakeLoggerId("lab pc.local", file), "labpclocal-" + hash);
    EXPECT_EQ(MakeLoggerId("greenhouse_2", file), "greenhouse_2-" + hash);
    EXPECT_EQ(MakeLoggerId("ホスト", file), "vornmeter-" + hash); // nothing left of the host
    // A long host name is cut so that the Id stays within its 64 characters.
    const QByteArray longId = MakeLoggerId(QString(100, QLatin1Char('h')), file);
    EXPECT_EQ(longId, QByteArray(55, 'h') + '-' + hash);
    EXPECT_EQ(LoggerIdProblem(longId), QString());
    EXPECT_EQ(ReduceToIdCharacters("a/b+c#d e"), "abcde");
}

TEST(PublishRulesTest, EachSettingsFileOnOneHostGetsItsOwnLoggerId)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const QString first = dir.filePath("first.ini");
    const QString second = dir.filePath("second.ini");
    WriteWholeFile(first, "[Vorn meter]\r\nCOM_NO=1\r\n");
    WriteWholeFile(second, "[Vorn meter]\r\nCOM_NO=1\r\n"); // the same port name, another adapter
    ASSERT_TRUE(QFile::link(first, dir.filePath("link.ini")));

    const QByteArray id = MakeLoggerId("labpc", first);
    EXPECT_NE(id, MakeLoggerId("labpc", second));
    // One file is one logger, however its path is written.
    EXPECT_EQ(id, MakeLoggerId("labpc", first));
    EXPECT_EQ(id, MakeLoggerId("labpc", dir.filePath("sub/../first.ini")));
    EXPECT_EQ(id, MakeLoggerId("labpc", dir.filePath("link.ini")));
    // A file not made yet is named by its folder's canonical path.
    EXPECT_EQ(MakeLoggerId("labpc", dir.filePath("sub/../new.ini")), MakeLoggerId("labpc", dir.filePath("new.ini")));
    EXPECT_NE(MakeLoggerId("labpc", dir.filePath("new.ini")), id);
    for (const QByteArray& made :
         {id, MakeLoggerId("", second), MakeLoggerId("lab pc.local", dir.filePath("new.ini"))}) {
        EXPECT_TRUE(QRegularExpression("^[a-zA-Z0-9_]+-[0-9a-f]{8}$").match(QString::fromUtf8(made)).hasMatch())
            << made.constData();
        EXPECT_EQ(LoggerIdProblem(made), QString()) << made.constData();
    }
    EXPECT_TRUE(MakeLoggerId("", second).startsWith("vornmeter-"));
}

TEST(PublishRulesTest, TopicPrefixesWithWildcardsOrEmptyLevelsAreRefused)
{
    for (const char* good : {"vornmeter", "site/lab-1", "a_b"})
        EXPECT_TRUE(TopicPrefixProblem(good).isEmpty()) << good;
    for (const char* bad : {"", "a/+/b", "a#", "/a", "a/", "a//b"})
        EXPECT_FALSE(TopicPrefixProblem(bad).isEmpty()) << bad;
}

namespace {

// A problem text, and whether it says what it should: empty for accepted values, otherwise each
// of the fragments separated by "|" must be in the text.
void ExpectProblem(const QString& problem, const char* expected, const QByteArray& what)
{
    const QString fragments = QString::fromUtf8(expected);
    if (fragments.isEmpty()) {
        EXPECT_EQ(problem, QString()) << what.toHex(' ').constData();
        return;
    }
    if (problem.isEmpty()) {
        ADD_FAILURE() << what.toHex(' ').constData() << ": accepted, expected a problem with " << expected;
        return;
    }
    for (const QString& fragment : fragments.split(QLatin1Char('|')))
        EXPECT_TRUE(problem.contains(fragment))
            << what.toHex(' ').constData() << ": " << problem.toStdString() << " lacks " << fragment.toStdString();
}

} // namespace

TEST(PublishRulesTest, TopicPrefixesTheBrokerCannotTakeAreRefusedWithTheReason)
{
    const struct {
        QByteArray Prefix;
        const char* Problem; // fragments of the reason; empty: accepted
    } cases[] = {
        {"vornmeter", ""},
        {"site/lab-1", ""},
        {"温室", ""},          // UTF-8 Japanese
        {"温室/棟 1", ""},     // a blank is a character like any other
        {"\xEF\xBB\xBFx", ""}, // U+FEFF is no control character
        {"k\xFC"
         "che",
         "UTF-8|2 バイト目|0xFC"},                     // küche as Latin-1
        {"\x89\xB7\x8E\xBA", "UTF-8|1 バイト目|0x89"}, // 温室 as Shift-JIS
        {"a\xC0\xAF", "UTF-8|2 バイト目|0xC0"},        // "/" in an overlong form
        {"a\xE0\x80\xAF", "UTF-8|2 バイト目|0xE0"},    // "/" overlong in three bytes
        {"\xED\xA0\x80", "UTF-8|1 バイト目|0xED"},     // the surrogate U+D800
        {"\xF4\x90\x80\x80", "UTF-8|1 バイト目|0xF4"}, // above U+10FFFF
        {"ab\xE6\xB8", "UTF-8|3 バイト目|0xE6"},       // 温 cut short
        {QByteArray("a\0b", 3), "NUL|U+0000|2 文字目"},
        {"a\tb", "制御文字|U+0009|2 文字目"},
        {"温室\x7F", "制御文字|U+007F|3 文字目"},
        {"a\xC2\x85", "制御文字|U+0085|2 文字目"},
        {"a\xC2\x9F", "制御文字|U+009F"},
        {"a\xEF\xBF\xBE", "非文字|U+FFFE|2 文字目"},
        {"\xEF\xBF\xBF", "非文字|U+FFFF"},
        {"\xEF\xB7\x90", "非文字|U+FDD0"},
        {"\xF0\x9F\xBF\xBF", "非文字|U+1FFFF"},
        {"$SYS", "$"},
        {"$SYS/x", "$"},
        {"a/+/b", "+ や #|3 文字目"},
        {"#", "+ や #|1 文字目"},
        {"a#", "+ や #"},
        {"", "空です"},
        {"/a", "空の階層"},
        {"a/", "空の階層"},
        {"a//b", "空の階層"},
        {QByteArray(MaxTopicPrefixBytes, 'x'), ""},
        {QByteArray(MaxTopicPrefixBytes + 1, 'x'), "長すぎます|65408 バイト|65407 バイトまで"},
    };
    for (const auto& c : cases)
        ExpectProblem(TopicPrefixProblem(c.Prefix), c.Problem, c.Prefix);
    // The text names the setting it is about.
    EXPECT_TRUE(TopicPrefixProblem("a/#", QStringLiteral("自動登録の接頭辞")).startsWith("自動登録の接頭辞"));
    EXPECT_TRUE(TopicPrefixProblem("a/#").startsWith("トピックの接頭辞"));
}

TEST(PublishRulesTest, MqttUserNamesTheLibraryRefusesAreRefusedWithTheReason)
{
    const struct {
        QString User;
        const char* Problem;
    } cases[] = {
        {"", ""}, // no login
        {"logger", ""},
        {"me@example.com", ""},
        {"温室 係", ""},
        {QString(65535, QLatin1Char('u')), ""},
        {QString(21845, QChar(0x6E29)), ""}, // 温 takes three bytes: 65535 in all
        {"me\t", "制御文字|U+0009|3 文字目"},
        {"me\x7F", "制御文字|U+007F"},
        {QString("a") + QChar(0x85), "制御文字|U+0085|2 文字目"},
        {QString("a") + QChar(0xFFFE), "非文字|U+FFFE"},
        {QString("a") + QChar(0xFDEF), "非文字|U+FDEF"},
        {QString(QChar(0)), "NUL|U+0000"},
        {QString::fromUtf8("k\xFC"
                           "che"),
         "U+FFFD|2 文字目|UTF-8"},                               // küche read from a Latin-1 file
        {QString("a") + QChar(0xD800), "UTF-8|U+D800|2 文字目"}, // a lone surrogate
        {QString("\U0001F600\t"), "U+0009|2 文字目"},            // a pair counts as one character
        {QString(65536, QLatin1Char('u')), "長すぎます|65536 バイト"},
        {QString(21846, QChar(0x6E29)), "長すぎます|65538 バイト"},
    };
    for (const auto& c : cases)
        ExpectProblem(MqttUserProblem(c.User), c.Problem, c.User.left(8).toUtf8());
}

TEST(PublishRulesTest, LoggerIdsHoldOnlyNameCharactersAndAtMost64)
{
    const struct {
        QByteArray Id;
        const char* Problem;
    } cases[] = {
        {"lab-COM1", ""},
        {"labpclocal-3f2a9c1b", ""},
        {"greenhouse_2", ""},
        {"a", ""},
        {QByteArray(64, 'x'), ""},
        {"", "空です"},
        {QByteArray(65, 'x'), "長すぎます|65 文字"},
        {"lab pc", "4 バイト目|0x20"},
        {"a/b", "2 バイト目|「/」"},
        {"a+b", "「+」"},
        {"a#", "「#」"},
        {"a.b", "「.」"},
        {"温室", "1 バイト目|0xE6"},
    };
    for (const auto& c : cases)
        ExpectProblem(LoggerIdProblem(c.Id), c.Problem, c.Id);
}

TEST(PublishRulesTest, APasswordFileOthersMayReadIsRefusedWithoutShowingThePassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("password");
    WriteWholeFile(path, "s3cret-word\nsecond line\n");
    const struct {
        QFile::Permissions Mode;
        bool Accepted;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner, true},
        {QFile::ReadOwner | QFile::ReadGroup, false},
        {QFile::ReadOwner | QFile::ReadOther, false},
        {QFile::ReadOwner | QFile::WriteOther, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(path, c.Mode));
        const TPasswordRead read = ReadPasswordFile(path);
        EXPECT_EQ(read.Error.isEmpty(), c.Accepted) << read.Error.toStdString();
        EXPECT_EQ(read.Password, c.Accepted ? QByteArray("s3cret-word") : QByteArray());
        EXPECT_FALSE(read.Error.contains("s3cret"));
        if (!c.Accepted) {
            EXPECT_TRUE(read.Error.contains(path) && read.Error.contains("chmod 600")) << read.Error.toStdString();
        }
    }
    EXPECT_FALSE(ReadPasswordFile(dir.filePath("missing")).Error.isEmpty());
}

TEST(PublishRulesTest, SettingsSectionsAreOffByDefaultAndPort8883TurnsTlsOn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vornmeter.ini");
    TIniFile ini(path);
    EXPECT_FALSE(LoadMqttSettings(ini).Enabled);
    EXPECT_FALSE(LoadMetricsSettings(ini).Enabled);
    EXPECT_EQ(LoadMetricsSettings(ini).Address, "127.0.0.1");

    const struct {
        QByteArray Lines;
        bool Tls;
    } cases[] = {
        {"Port=8883\r\n", true},
        {"Port=8883\r\nTLS=0\r\n", false},
        {"Port=1883\r\n", false},
        {"Port=1883\r\nTLS=1\r\n", true},
    };
    for (const auto& c : cases) {
        WriteWholeFile(path, "[MQTT]\r\nEnabled=1\r\n" + c.Lines);
        EXPECT_EQ(LoadMqttSettings(ini).Tls, c.Tls) << c.Lines.constData();
    }
    // A ";" after a value belongs to the value in this file format.
    WriteWholeFile(path, "[MQTT]\r\nEnabled=1\r\nUser=me ; the user\r\n[Metrics]\r\nEnabled=1\r\nPort=70000\r\n");
    EXPECT_EQ(LoadMqttSettings(ini).User, "me ; the user");
    EXPECT_EQ(LoadMetricsSettings(ini).Port, 9877); // no such port: the default, and refused
    EXPECT_TRUE(LoadMetricsSettings(ini).Problem.contains("[Metrics] Port=70000"));

    TMqttSettings mqtt = LoadMqttSettings(ini);
    mqtt.Host = "broker.example";
    mqtt.Id = "lab-COM1";
    StoreMqttSettings(ini, mqtt);
    EXPECT_EQ(LoadMqttSettings(ini), mqtt);
    const QByteArray file = ReadWholeFile(path);
    for (const char* key : {"Enabled=", "Host=broker.example", "Port=1883", "TLS=0",
                            "CAFile=", "User=", "PasswordFile=", "TopicPrefix=vornmeter", "Discovery=1",
                            "DiscoveryPrefix=homeassistant", "Id=lab-COM1"})
        EXPECT_TRUE(file.contains(key)) << key;
}

// A value the settings file holds that is not in its form is refused with its reason, never
// swapped for the default in silence: the feature stays off (the publishers refuse settings with
// a Problem) and the line names the key, the value and why. What a switched-off section holds
// counts only in its Enabled.
TEST(PublishRulesTest, WrongValuesOfTheSectionsAreRefusedWithTheirReason)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vornmeter.ini");
    const TIniFile ini(path);
    const struct {
        QByteArray File;
        const char* MqttProblem;    // "": none
        const char* MetricsProblem; // "": none
        int MqttPort;
        int MetricsPort;
    } cases[] = {
        {"[MQTT]\r\nEnabled=1\r\nPort=8883\r\n[Metrics]\r\nEnabled=1\r\nPort=9101\r\n", "", "", 8883, 9101},
        // Empty: the default, no problem.
        {"[MQTT]\r\nEnabled=1\r\nPort=\r\nTLS=\r\n[Metrics]\r\nEnabled=1\r\nPort= \r\n", "", "", 1883, 9877},
        {"[MQTT]\r\nEnabled=1\r\nPort=70000\r\n",
         "設定ファイルの [MQTT] Port=70000 を使えません: 1 から 65535 のポート番号ではありません", "", 1883, 9877},
        {"[Metrics]\r\nEnabled=1\r\nPort=0\r\n", "",
         "設定ファイルの [Metrics] Port=0 を使えません: 1 から 65535 のポート番号ではありません", 1883, 9877},
        {"[Metrics]\r\nEnabled=1\r\nPort=abc\r\n", "", "[Metrics] Port=abc を使えません", 1883, 9877},
        // The page alone uses [Metrics]' port too.
        {"[Web]\r\nEnabled=1\r\n[Metrics]\r\nPort=70000\r\n", "", "[Metrics] Port=70000 を使えません", 1883, 9877},
        {"[MQTT]\r\nEnabled=yes\r\n",
         "設定ファイルの [MQTT] Enabled=yes を使えません: 0 (オフ) か 1 (オン) ではありません", "", 1883, 9877},
        {"[Metrics]\r\nEnabled=2\r\n", "", "[Metrics] Enabled=2 を使えません", 1883, 9877},
        {"[Web]\r\nEnabled=on\r\n", "", "[Web] Enabled=on を使えません", 1883, 9877},
        {"[MQTT]\r\nEnabled=1\r\nTLS=true\r\n", "[MQTT] TLS=true を使えません", "", 1883, 9877},
        {"[MQTT]\r\nEnabled=1\r\nDiscovery=no\r\n", "[MQTT] Discovery=no を使えません", "", 1883, 9877},
        // The first wrong value is named.
        {"[MQTT]\r\nEnabled=1\r\nPort=x\r\nTLS=y\r\n", "[MQTT] Port=x を使えません", "", 1883, 9877},
        // Off: what the rest holds does not count.
        {"[MQTT]\r\nEnabled=0\r\nPort=70000\r\n[Metrics]\r\nPort=0\r\n", "", "", 1883, 9877},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        WriteWholeFile(path, c.File);
        const TMqttSettings mqtt = LoadMqttSettings(ini);
        const TMetricsSettings metrics = LoadMetricsSettings(ini);
        EXPECT_EQ(mqtt.Problem.isEmpty(), !*c.MqttProblem) << mqtt.Problem.toStdString();
        EXPECT_TRUE(mqtt.Problem.contains(QString::fromUtf8(c.MqttProblem))) << mqtt.Problem.toStdString();
        EXPECT_EQ(metrics.Problem.isEmpty(), !*c.MetricsProblem) << metrics.Problem.toStdString();
        EXPECT_TRUE(metrics.Problem.contains(QString::fromUtf8(c.MetricsProblem))) << metrics.Problem.toStdString();
        EXPECT_EQ(mqtt.Port, c.MqttPort);
        EXPECT_EQ(metrics.Port, c.MetricsPort);
        // The publishers' check before connecting refuses what the file held.
        if (*c.MqttProblem) {
            EXPECT_EQ(MqttSettingsProblem(mqtt), mqtt.Problem);
        }
    }
}

// The dialog's port fields: typed text, never cut or replaced; what is no port is refused.
TEST(PublishRulesTest, APortFieldIsANumberFrom1To65535OrItsReason)
{
    const QString label = QStringLiteral("MQTT のポート");
    const struct {
        const char* Text;
        int Port; // 0: refused
        const char* Problem;
    } cases[] = {
        {"1883", 1883, ""},
        {" 8883 ", 8883, ""},
        {"65535", 65535, ""},
        {"70000", 0, "MQTT のポート「70000」は 1 から 65535 のポート番号ではありません"},
        {"0", 0, "MQTT のポート「0」は 1 から 65535 のポート番号ではありません"},
        {"-5", 0, "MQTT のポート「-5」は 1 から 65535 のポート番号ではありません"},
        {"18 83", 0, "MQTT のポート「18 83」は 1 から 65535 のポート番号ではありません"},
        {"", 0, "MQTT のポートが空です"},
        {"  ", 0, "MQTT のポートが空です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(PortFromField(QString::fromUtf8(c.Text)), c.Port);
        EXPECT_EQ(PortFieldProblem(label, QString::fromUtf8(c.Text)), QString::fromUtf8(c.Problem));
    }
}

TEST(PublishRulesTest, TheDiscoveryConfigDescribesOneTemperatureSensor)
{
    const QJsonObject config =
        QJsonDocument::fromJson(DiscoveryConfig({"vornmeter", "lab-COM1", 2, "VORN-TM 1 FW 1.08\r", 10, "0.05"}))
            .object();
    EXPECT_EQ(config["unique_id"].toString(), "vornmeter_lab-COM1_ch2");
    EXPECT_EQ(config["device_class"].toString(), "temperature");
    EXPECT_EQ(config["unit_of_measurement"].toString(), "°C");
    EXPECT_EQ(config["state_class"].toString(), "measurement");
    EXPECT_EQ(config["state_topic"].toString(), "vornmeter/lab-COM1/ch2");
    EXPECT_EQ(config["availability_topic"].toString(), "vornmeter/lab-COM1/availability");
    EXPECT_EQ(config["expire_after"].toInt(), 1800); // three intervals of 10 minutes
    EXPECT_EQ(config["device"].toObject()["model"].toString(), "VORN-TM 1 FW 1.08");
    EXPECT_EQ(config["device"].toObject()["sw_version"].toString(), "1.08"); // the instrument's firmware
    EXPECT_EQ(config["origin"].toObject()["sw_version"].toString(), "0.05"); // this program's version
    EXPECT_FALSE(config["device"].toObject()["identifiers"].toArray().isEmpty());
    EXPECT_EQ(config["origin"].toObject()["name"].toString(), "Vornmeter");
    EXPECT_EQ(MqttTopic::Discovery("homeassistant", SensorUniqueId("lab-COM1", 2)),
              "homeassistant/sensor/vornmeter_lab-COM1_ch2/config");
    EXPECT_EQ(ChannelCountOfModel(2), 3);
    EXPECT_EQ(ChannelCountOfModel(1), 4);
}

TEST(PublishRulesTest, ANamedSensorIsCalledByItsNameAndKeepsItsIdAndTopic)
{
    const QJsonObject named = QJsonDocument::fromJson(DiscoveryConfig({"vornmeter", "lab", 2, "VORN-TM 1", 10, "0.05"},
                                                                      QStringLiteral("外気 \"北\"")))
                                  .object();
    EXPECT_EQ(named["name"].toString(), "外気 \"北\"");
    EXPECT_EQ(named["unique_id"].toString(), "vornmeter_lab_ch2");
    EXPECT_EQ(named["state_topic"].toString(), "vornmeter/lab/ch2");
    const QJsonObject unnamed =
        QJsonDocument::fromJson(DiscoveryConfig({"vornmeter", "lab", 2, "VORN-TM 1", 10, "0.05"})).object();
    EXPECT_EQ(unnamed["name"].toString(), "CH2");
}

TEST(PublishRulesTest, TheFirmwareIsTakenFromTheVersionLine)
{
    const struct {
        QByteArray Line;
        QByteArray Firmware;
    } cases[] = {
        {"VORN-TM 1 FW 1.08", "1.08"}, // the simulated instrument's line
        {"VORN-TM 2 FW 1.08\r", "1.08"},
        {"VORN-TM 1 FW 1.08 build 2026-12-01 serial 00042 calibrated", "1.08"},
        {"VORN-TM 1 fw:v2.1b", "2.1b"},
        {"VORN-TM 1 FW=3", "3"},
        {"VORN-TM 1 Firmware V3.0.1-rc2, ok", "3.0.1-rc2"},
        {"VORN-TM 1 FW1.08", "1.08"},
        {"\x83\x6F\x81\x5B FW 1.2", "1.2"}, // Shift-JIS before it does not matter
        {"VORN", ""},
        {"V", ""},
        {"", ""},
        {"VORN-TM 1 FW", ""},
        {"VORN-TM 1 FW beta", ""},
        {"VORN-TM 1 AFW 1.0", ""},
        {"VORN-TM 1 FWX 1.0", ""},
        {"VORN-TM 1 1.08", ""}, // a number is no firmware unless it is named
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirmwareOfVersionLine(c.Line), c.Firmware) << c.Line.constData();

    // A line that names no firmware gives a device without sw_version; the program stays in origin.
    const QJsonObject config =
        QJsonDocument::fromJson(DiscoveryConfig({"vornmeter", "lab", 1, "VORN", 1, "0.05"})).object();
    EXPECT_FALSE(config["device"].toObject().contains("sw_version"));
    EXPECT_EQ(config["device"].toObject()["model"].toString(), "VORN");
    // No support_url: the program has none.
    EXPECT_EQ(QJsonDocument(config["origin"].toObject()).toJson(QJsonDocument::Compact),
              R"({"name":"Vornmeter","sw_version":"0.05"})");
}

TEST(PublishRulesTest, TheOutputTerminalIsABinarySensorOfTheSameDevice)
{
    const TDiscoveryInput input{"site/lab", "lab-1", 3, "VORN-TM 1 FW 1.08", 5, "0.05"};
    const QJsonObject output = QJsonDocument::fromJson(OutputDiscoveryConfig(input)).object();
    EXPECT_EQ(output["unique_id"].toString(), "vornmeter_lab-1_output");
    EXPECT_EQ(output["state_topic"].toString(), "site/lab/lab-1/output");
    EXPECT_EQ(output["payload_on"].toString(), "ON");
    EXPECT_EQ(output["payload_off"].toString(), "OFF");
    EXPECT_EQ(output["availability_topic"].toString(), "site/lab/lab-1/availability");
    const QJsonObject sensor = QJsonDocument::fromJson(DiscoveryConfig(input)).object();
    EXPECT_EQ(output["device"], sensor["device"]);
    EXPECT_EQ(output["origin"], sensor["origin"]);
    EXPECT_EQ(MqttTopic::BinaryDiscovery("homeassistant", OutputUniqueId("lab-1")),
              "homeassistant/binary_sensor/vornmeter_lab-1_output/config");
}

namespace {

using TKeys = QSet<QString>;

// The keys Home Assistant's MQTT discovery takes, by their full names, as its schemas in
// homeassistant/components/mqtt/ of home-assistant/core list them.
// config.py, MQTT_BASE_SCHEMA and MQTT_RO_SCHEMA (every read-only platform):
const TKeys ReadOnlyKeys{"qos", "encoding", "state_topic", "value_template"};
// schemas.py, MQTT_AVAILABILITY_SCHEMA and MQTT_ENTITY_COMMON_SCHEMA (every entity):
const TKeys EntityKeys{"availability_topic",
                       "availability_template",
                       "payload_available",
                       "payload_not_available",
                       "availability_mode",
                       "availability",
                       "device",
                       "origin",
                       "enabled_by_default",
                       "entity_category",
                       "icon",
                       "json_attributes_topic",
                       "json_attributes_template",
                       "object_id",
                       "unique_id"};
// sensor.py, _PLATFORM_SCHEMA_BASE:
const TKeys SensorKeys{"device_class",
                       "expire_after",
                       "force_update",
                       "last_reset_value_template",
                       "name",
                       "options",
                       "suggested_display_precision",
                       "state_class",
                       "unit_of_measurement"};
// binary_sensor.py, PLATFORM_SCHEMA_MODERN:
const TKeys BinarySensorKeys{"device_class", "expire_after", "force_update", "name",
                             "off_delay",    "payload_off",  "payload_on"};
// schemas.py, MQTT_ENTITY_DEVICE_INFO_SCHEMA (an unknown key makes the config invalid):
const TKeys DeviceKeys{"identifiers", "connections",    "manufacturer", "model",
                       "model_id",    "name",           "hw_version",   "serial_number",
                       "sw_version",  "suggested_area", "via_device",   "configuration_url"};
// schemas.py, MQTT_ORIGIN_INFO_SCHEMA (discovery.py drops a config whose origin does not pass it):
const TKeys OriginKeys{"name", "sw_version", "support_url"};

QStringList UnknownKeys(const QJsonObject& object, const TKeys& allowed, const QString& where)
{
    QStringList unknown;
    for (const QString& key : object.keys())
        if (!allowed.contains(key))
            unknown += where + key;
    return unknown;
}

} // namespace

TEST(PublishRulesTest, DiscoveryConfigsUseOnlyKeysHomeAssistantKnows)
{
    const struct {
        const char* Component;
        QByteArray Config;
        TKeys PlatformKeys;
    } cases[] = {
        {"sensor ch1", DiscoveryConfig({"vornmeter", "lab", 1, "VORN-TM 1 FW 1.08", 10, "0.05"}), SensorKeys},
        {"sensor ch4", DiscoveryConfig({"vornmeter", "lab", 4, "", 1, ""}), SensorKeys},
        {"binary_sensor", OutputDiscoveryConfig({"vornmeter", "lab", 1, "VORN-TM 1 FW 1.08", 10, "0.05"}),
         BinarySensorKeys},
        {"binary_sensor without firmware", OutputDiscoveryConfig({"vornmeter", "lab", 1, "VORN", 10, "0.05"}),
         BinarySensorKeys},
    };
    for (const auto& c : cases) {
        QJsonParseError error{};
        const QJsonObject config = QJsonDocument::fromJson(c.Config, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.Component;
        const QStringList unknown = UnknownKeys(config, ReadOnlyKeys | EntityKeys | c.PlatformKeys, {})
                                    + UnknownKeys(config["device"].toObject(), DeviceKeys, "device.")
                                    + UnknownKeys(config["origin"].toObject(), OriginKeys, "origin.");
        EXPECT_EQ(unknown.join(' '), QString()) << c.Component;
        // What the schemas require: a state topic, a device with an identifier, an origin's name.
        EXPECT_FALSE(config["state_topic"].toString().isEmpty()) << c.Component;
        EXPECT_FALSE(config["device"].toObject()["identifiers"].toArray().isEmpty()) << c.Component;
        EXPECT_FALSE(config["origin"].toObject()["name"].toString().isEmpty()) << c.Component;
        for (const QJsonValue& value : config)
            EXPECT_FALSE(value.isNull() || value.isUndefined()) << c.Component;
    }
}

TEST(PublishRulesTest, RetainedTopicsAreEveryTopicALoggerAnnouncesAndFitTheTopicLimit)
{
    const std::vector<QByteArray> all = RetainedTopics("vornmeter", "homeassistant", "lab", true);
    EXPECT_EQ(all, (std::vector<QByteArray>{
                       "vornmeter/lab/ch1",
                       "vornmeter/lab/ch2",
                       "vornmeter/lab/ch3",
                       "vornmeter/lab/ch4",
                       "vornmeter/lab/output",
                       "vornmeter/lab/reply",
                       "vornmeter/lab/availability",
                       MqttTopic::Discovery("homeassistant", SensorUniqueId("lab", 1)),
                       MqttTopic::Discovery("homeassistant", SensorUniqueId("lab", 2)),
                       MqttTopic::Discovery("homeassistant", SensorUniqueId("lab", 3)),
                       MqttTopic::Discovery("homeassistant", SensorUniqueId("lab", 4)),
                       "homeassistant/binary_sensor/vornmeter_lab_output/config",
                   }));
    EXPECT_EQ(RetainedTopics("vornmeter", "homeassistant", "lab", false),
              std::vector<QByteArray>(all.begin(), all.begin() + 7));

    // The longest prefixes a setting may hold and the longest Id still give topics the broker takes.
    const QByteArray prefix(MaxTopicPrefixBytes, 'p');
    const QByteArray id(MaxLoggerIdLength, 'i');
    ASSERT_EQ(TopicPrefixProblem(prefix), QString());
    ASSERT_EQ(LoggerIdProblem(id), QString());
    for (const QByteArray& topic : RetainedTopics(prefix, prefix, id, true))
        EXPECT_LE(topic.size(), MaxTopicBytes) << topic.right(60).constData();
}

TEST(PublishRulesTest, TheTemperatureSeriesAreThereOnlyWhileOnline)
{
    TMetricsSnapshot snapshot;
    snapshot.Version = "0.05";
    snapshot.Readings = ChannelReadings("23.5,-1.25");
    snapshot.LastAnswered = true;
    snapshot.LastMeasurementMs = 1700000000250;
    snapshot.Measurements = 7;
    snapshot.PortLosses = 2;
    snapshot.Online = true;
    const QByteArray online = MetricsText(snapshot);
    for (const char* line :
         {"vornmeter_temperature_celsius{channel=\"1\"} 23.5\n", "vornmeter_temperature_celsius{channel=\"2\"} -1.25\n",
          "vornmeter_up 1\n", "vornmeter_last_measurement_timestamp_seconds 1700000000.25\n",
          "vornmeter_measurements_total 7\n", "vornmeter_port_lost_total 2\n",
          "vornmeter_build_info{version=\"0.05\"} 1\n", "# TYPE vornmeter_measurements_total counter\n",
          "# TYPE vornmeter_temperature_celsius gauge\n"})
        EXPECT_TRUE(online.contains(line)) << line;
    snapshot.Online = false;
    const QByteArray lost = MetricsText(snapshot);
    EXPECT_FALSE(lost.contains("vornmeter_temperature_celsius{"));
    EXPECT_TRUE(lost.contains("vornmeter_up 0\n"));
    EXPECT_TRUE(lost.contains("vornmeter_measurements_total 7\n"));
}

namespace {

// The bytes the listener sends for a request, with /metrics routed as the publishers route it.
QByteArray HttpResponse(const THttpRequestHead& request, const QByteArray& body)
{
    const std::optional<THttpResponse> refused = RefusedRequest(request);
    const THttpResponse response = refused                      ? *refused
                                   : request.Path == "/metrics" ? MetricsResponse(body)
                                                                : TextResponse("404 Not Found", "not found\n");
    return ResponseBytes(response, request.Method == "HEAD");
}

} // namespace

// A named channel's series carries its name, escaped as the exposition format wants; an unnamed
// one stays the series it always was.
TEST(PublishRulesTest, ANamedChannelsSeriesCarriesItsNameAsALabel)
{
    TMetricsSnapshot snapshot;
    snapshot.Online = true;
    snapshot.Readings = ChannelReadings("23.5,-1.25,7,8");
    snapshot.Names = {{QStringLiteral("温室"), QString(), QStringLiteral("a\\b \"c\"\nd"), QStringLiteral("CH4")}};
    const QByteArray text = MetricsText(snapshot);
    for (const char* line : {"vornmeter_temperature_celsius{channel=\"1\",name=\"温室\"} 23.5\n",
                             "vornmeter_temperature_celsius{channel=\"2\"} -1.25\n",
                             "vornmeter_temperature_celsius{channel=\"3\",name=\"a\\\\b \\\"c\\\"\\nd\"} 7\n",
                             "vornmeter_temperature_celsius{channel=\"4\",name=\"CH4\"} 8\n"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.constData();
    const TRun check = RunProgram(QStringLiteral("promtool"), {"check", "metrics"}, text);
    EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();
}

TEST(PublishRulesTest, OnlyGetAndHeadOfMetricsAreAnswered)
{
    const struct {
        QByteArray Request;
        QByteArray StatusLine;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /metrics?name[]=up HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /metricsx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HEAD /other HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET http://127.0.0.1:9464/metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET HTTPS://host/metrics?name[]=up HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET http://host:9464/metricsx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET http://host:9464 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET http:///metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET ftp://host/metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        const QByteArray response = HttpResponse(ParseHttpRequestHead(c.Request), "body\n");
        EXPECT_TRUE(response.startsWith(c.StatusLine + "\r\n")) << c.Request.constData() << response.constData();
        EXPECT_EQ(response.endsWith("\r\n\r\nbody\n"), c.StatusLine.endsWith("200 OK") && !c.Request.startsWith("HEAD"))
            << c.Request.constData();
    }
    // HEAD: GET's head, Content-Length included, without the body.
    const QByteArray get = HttpResponse(ParseHttpRequestHead("GET /metrics HTTP/1.1\r\n\r\n"), "body\n");
    EXPECT_EQ(HttpResponse(ParseHttpRequestHead("HEAD /metrics HTTP/1.1\r\n\r\n"), "body\n"), get.chopped(5));
    EXPECT_TRUE(
        HttpResponse(ParseHttpRequestHead("PUT /metrics HTTP/1.1\r\n\r\n"), {}).contains("\r\nAllow: GET, HEAD\r\n"));
    EXPECT_EQ(ParseHttpRequestHead("GET /metrics HTTP/1.1\r\nHost: x\r\n").Kind, THttpRequestHead::Incomplete);
    EXPECT_TRUE(HttpResponse(ParseHttpRequestHead("GET /metrics HTTP/1.1\r\n\r\n"), {})
                    .contains("Content-Type: text/plain; version=0.0.4"));
}
