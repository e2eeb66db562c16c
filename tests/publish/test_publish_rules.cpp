// The publishers' pure rules: readings taken from a reply, the logger's id, topic prefixes, the
// password file, the waits between attempts, the settings sections, the discovery config, the
// metrics text and the endpoint's HTTP answers.
#include "data/IniFile.h"
#include "publish/MetricsText.h"
#include "publish/MqttMessages.h"
#include "publish/MqttState.h"
#include "publish/PublishSettings.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    EXPECT_EQ(MakeLoggerId("lab pc.local", "COM1"), "labpclocal-COM1");
    EXPECT_EQ(MakeLoggerId("greenhouse_2", "COM3"), "greenhouse_2-COM3");
    EXPECT_EQ(MakeLoggerId("ホスト", "COM1"), "COM1");
    EXPECT_EQ(MakeLoggerId("", ""), "vornmeter");
    EXPECT_EQ(ReduceToIdCharacters("a/b+c#d e"), "abcde");
}

TEST(PublishRulesTest, TopicPrefixesWithWildcardsOrEmptyLevelsAreRefused)
{
    for (const char* good : {"vornmeter", "site/lab-1", "a_b"})
        EXPECT_TRUE(TopicPrefixProblem(good).isEmpty()) << good;
    for (const char* bad : {"", "a/+/b", "a#", "/a", "a/", "a//b"})
        EXPECT_FALSE(TopicPrefixProblem(bad).isEmpty()) << bad;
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

TEST(PublishRulesTest, WaitsGrowFromOneSecondToAMinuteAndARefusedLoginWaitsLong)
{
    int wait = 0;
    QList<int> waits;
    for (int i = 0; i < 9; ++i)
        waits += wait = NextReconnectDelayMs(wait, false);
    EXPECT_EQ(waits, (QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    EXPECT_EQ(NextReconnectDelayMs(0, true), 60000);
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
    EXPECT_EQ(LoadMetricsSettings(ini).Port, 9877); // no such port: the default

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
    EXPECT_EQ(config["device"].toObject()["sw_version"].toString(), "0.05");
    EXPECT_FALSE(config["device"].toObject()["identifiers"].toArray().isEmpty());
    EXPECT_EQ(config["origin"].toObject()["name"].toString(), "Vornmeter");
    EXPECT_EQ(MqttTopic::Discovery("homeassistant", SensorUniqueId("lab-COM1", 2)),
              "homeassistant/sensor/vornmeter_lab-COM1_ch2/config");
    EXPECT_EQ(ChannelCountOfModel(2), 3);
    EXPECT_EQ(ChannelCountOfModel(1), 4);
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
