// The publishers against a real mosquitto broker: retained readings and discovery configs, Home
// Assistant's announcement, the broker restarted, a refused login, a broker that is not there,
// and TLS with certificates made by openssl.
#include "data/IniFile.h"
#include "publish/Publishers.h"
#include "support/Brokers.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const TLinkView OnlineModel1{true, false, "VORN-TM 1 FW 1.08", 1, 10};

class MqttPublishingTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<TIniFile> Ini;
    TPublishers Publishers;
    QStringList StateLines;

    void SetUp() override
    {
        Ini = std::make_unique<TIniFile>(Dir.filePath("vornmeter.ini"));
        Publishers.OnStateLine = [this](const QString& line) { StateLines += line; };
    }

    void StartPublishers(quint16 port, const QByteArray& moreLines = {})
    {
        WriteWholeFile(Dir.filePath("vornmeter.ini"), "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort="
                                                          + QByteArray::number(port) + "\r\nId=test\r\n" + moreLines);
        Publishers.Start(*Ini, QStringLiteral("COM1"));
    }

    bool WaitForState(TMqttState state, int timeoutMs = 15000)
    {
        return WaitUntil([&] { return Publishers.MqttStatus().State == state; }, timeoutMs);
    }

    int LinesContaining(const QString& text) const { return int(StateLines.filter(text).size()); }
};

// A CA and a server certificate for 127.0.0.1 signed by it, and a second CA that signed nothing.
struct TCertificates {
    QString Ca, OtherCa, Certificate, Key;
};

bool MakeCertificates(const QTemporaryDir& dir, TCertificates& made)
{
    const auto path = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    const auto run = [](const QStringList& arguments) {
        return RunProgram(QStringLiteral("openssl"), arguments).ExitCode == 0;
    };
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    WriteWholeFile(path("ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
    made = {path("ca.crt"), path("other-ca.crt"), path("server.crt"), path("server.key")};
    return run(QStringList{"req", "-x509"} + key
               + QStringList{"-keyout", path("ca.key"), "-out", made.Ca, "-days", "2", "-subj", "/CN=Test CA"})
           && run(QStringList{"req", "-x509"} + key
                  + QStringList{"-keyout", path("other-ca.key"), "-out", made.OtherCa, "-days", "2", "-subj",
                                "/CN=Other CA"})
           && run(QStringList{"req"} + key
                  + QStringList{"-keyout", made.Key, "-out", path("server.csr"), "-subj", "/CN=127.0.0.1"})
           && run({"x509", "-req", "-in", path("server.csr"), "-CA", made.Ca, "-CAkey", path("ca.key"),
                   "-CAcreateserial", "-out", made.Certificate, "-days", "2", "-extfile", path("ext.cnf")});
}

} // namespace

TEST_F(MqttPublishingTest, ReadingsAndDiscoveryConfigsAreRetainedAndComeAgainForHomeAssistant)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    StartPublishers(broker.Port());
    ASSERT_TRUE(WaitForState(TMqttState::Connected)) << StateLines.join('\n').toStdString();
    Publishers.LinkChanged({true, false, "VORN-TM 2 FW 1.08", 2, 10});
    Publishers.Measured(QDateTime::currentDateTime(), "23.5,24.0,ERR");
    Publishers.OutputState(true);

    const struct {
        const char* Topic;
        QByteArray Payload;
    } retained[] = {
        {"vornmeter/test/ch1", "23.5"},
        {"vornmeter/test/ch2", "24.0"},
        {"vornmeter/test/reply", "23.5,24.0,ERR"},
        {"vornmeter/test/output", "ON"},
        {"vornmeter/test/availability", "online"},
    };
    for (const auto& r : retained) {
        QByteArray payload;
        EXPECT_TRUE(WaitUntil([&] { return (payload = RetainedPayload(broker.Port(), r.Topic)) == r.Payload; }))
            << r.Topic << " " << payload.constData();
    }
    EXPECT_EQ(RetainedPayload(broker.Port(), "vornmeter/test/ch3"), QByteArray()); // no number, nothing
    const QJsonObject config =
        QJsonDocument::fromJson(RetainedPayload(broker.Port(), "homeassistant/sensor/vornmeter_test_ch3/config"))
            .object();
    EXPECT_EQ(config["state_topic"].toString(), "vornmeter/test/ch3");
    EXPECT_EQ(config["device"].toObject()["model"].toString(), "VORN-TM 2 FW 1.08");
    // Model 2 has three temperatures: no sensor for channel 4.
    EXPECT_EQ(RetainedPayload(broker.Port(), "homeassistant/sensor/vornmeter_test_ch4/config"), QByteArray());

    // Home Assistant starting again announces itself; the configs come again.
    TSubscriber watcher(broker.Port(), QStringLiteral("homeassistant/sensor/#"));
    ASSERT_FALSE(watcher.WaitForTopic("homeassistant/sensor/vornmeter_test_ch1/config").isEmpty());
    watcher.Clear();
    ASSERT_TRUE(PublishWithClient(broker.Port(), QStringLiteral("homeassistant/status"), "online"));
    EXPECT_FALSE(watcher.WaitForTopic("homeassistant/sensor/vornmeter_test_ch1/config").isEmpty());

    // The normal end says offline.
    Publishers.Stop();
    EXPECT_EQ(RetainedPayload(broker.Port(), "vornmeter/test/availability"), "offline");
}

TEST_F(MqttPublishingTest, AfterTheBrokerRestartsTheLatestValuesArePublishedAgain)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    StartPublishers(broker.Port());
    Publishers.LinkChanged(OnlineModel1);
    Publishers.Measured(QDateTime::currentDateTime(), "20.0,21.0");
    ASSERT_TRUE(WaitForState(TMqttState::Connected));
    ASSERT_TRUE(WaitUntil([&] { return RetainedPayload(broker.Port(), "vornmeter/test/ch1") == "20.0"; }));

    broker.Stop(); // a broker without persistence forgets the retained values
    ASSERT_TRUE(WaitForState(TMqttState::Unreachable));
    // Readings while the broker is away are not queued; the latest one is what comes after.
    Publishers.Measured(QDateTime::currentDateTime(), "20.5,21.5");
    Publishers.Measured(QDateTime::currentDateTime(), "20.7,21.7");
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    EXPECT_TRUE(WaitForState(TMqttState::Connected, 30000));
    EXPECT_TRUE(WaitUntil([&] { return RetainedPayload(broker.Port(), "vornmeter/test/ch2") == "21.7"; }));
    EXPECT_EQ(RetainedPayload(broker.Port(), "vornmeter/test/availability"), "online");
    // One line per change of state, whatever the number of attempts.
    EXPECT_EQ(LinesContaining(QStringLiteral("接続できません")), 1) << StateLines.join('\n').toStdString();
    EXPECT_EQ(LinesContaining(QStringLiteral("接続しました")), 2);
}

TEST_F(MqttPublishingTest, ARefusedLoginAndAMissingBrokerAreToldClearly)
{
    TMosquitto broker("password_file " + Dir.filePath("mosquitto.passwd").toUtf8() + "\n");
    ASSERT_TRUE(MakeMosquittoPasswordFile(Dir.filePath("mosquitto.passwd"), "logger", "right-one"));
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    const QString passwordFile = Dir.filePath("password");
    const struct {
        QByteArray Password;
        TMqttState State;
    } cases[] = {{"wrong-one", TMqttState::Refused}, {"right-one", TMqttState::Connected}};
    for (const auto& c : cases) {
        WriteWholeFile(passwordFile, c.Password + "\n");
        QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
        StartPublishers(broker.Port(), "User=logger\r\nPasswordFile=" + passwordFile.toUtf8() + "\r\n");
        EXPECT_TRUE(WaitForState(c.State)) << c.Password.constData() << StateLines.join('\n').toStdString();
        for (const QString& line : StateLines)
            EXPECT_FALSE(line.contains(QString::fromUtf8(c.Password))) << line.toStdString();
    }
    EXPECT_TRUE(StateLines.filter(QStringLiteral("ログインを拒否されました")).value(0).contains("not authorised"))
        << StateLines.join('\n').toStdString();

    // Readable by others: refused before any connection, with the way out.
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    StartPublishers(broker.Port(), "User=logger\r\nPasswordFile=" + passwordFile.toUtf8() + "\r\n");
    EXPECT_EQ(Publishers.MqttStatus().State, TMqttState::Unusable);
    EXPECT_TRUE(Publishers.StateLines().contains("chmod 600")) << Publishers.StateLines().toStdString();

    // Nobody listens on the port.
    StartPublishers(FreePort());
    EXPECT_TRUE(WaitForState(TMqttState::Unreachable));
    EXPECT_TRUE(Publishers.StateLines().contains("127.0.0.1")) << Publishers.StateLines().toStdString();
}

TEST_F(MqttPublishingTest, TlsConnectsWithTheBrokersCaAndRefusesAnother)
{
    TCertificates certificates;
    ASSERT_TRUE(MakeCertificates(Dir, certificates));
    TMosquitto broker("certfile " + certificates.Certificate.toUtf8() + "\nkeyfile " + certificates.Key.toUtf8()
                      + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();

    StartPublishers(broker.Port(), "TLS=1\r\nCAFile=" + certificates.OtherCa.toUtf8() + "\r\n");
    ASSERT_TRUE(WaitForState(TMqttState::Unreachable));
    EXPECT_TRUE(Publishers.StateLines().contains("certificate verify failed")) << Publishers.StateLines().toStdString();

    StartPublishers(broker.Port(), "TLS=1\r\nCAFile=" + certificates.Ca.toUtf8() + "\r\n");
    EXPECT_TRUE(WaitForState(TMqttState::Connected)) << StateLines.join('\n').toStdString();
    Publishers.LinkChanged(OnlineModel1);
    Publishers.Measured(QDateTime::currentDateTime(), "19.5");
    Publishers.Stop();
}
