// The publishers against a real mosquitto broker: retained readings and discovery configs, Home
// Assistant's announcement, the broker restarted, a refused login, a broker that is not there,
// and TLS with certificates made by openssl.
#include "data/IniFile.h"
#include "publish/MqttClient.h"
#include "publish/Publishers.h"
#include "support/Brokers.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/ProcessClock.h"
#include "support/SlowResolver.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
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
        Publishers.OnStateLine = [this](const QString& line, TPublishers::TLevel) { StateLines += line; };
    }

    // Writes [MQTT] anew (keeping the record of what was announced) and starts the publishers.
    void StartPublishers(quint16 port, const QByteArray& moreLines = {})
    {
        QByteArray announced;
        for (const QByteArray& line : ReadWholeFile(Dir.filePath("vornmeter.ini")).split('\n'))
            if (line.startsWith("Announced"))
                announced += line + '\n';
        const bool ownId = moreLines.startsWith("Id=") || moreLines.contains("\nId=");
        WriteWholeFile(Dir.filePath("vornmeter.ini"),
                       "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\n"
                           + (ownId ? QByteArray() : "Id=test\r\n") + moreLines + announced);
        Publishers.Start(*Ini);
    }

    bool WaitForState(TMqttState state, int timeoutMs = 15000)
    {
        return WaitUntil([&] { return Publishers.MqttStatus().State == state; }, timeoutMs);
    }
    bool WaitForFailure(TMqttFailure failure, int timeoutMs = 15000)
    {
        return WaitUntil([&] { return Publishers.MqttStatus().Failure == failure; }, timeoutMs);
    }

    int LinesContaining(const QString& text) const { return int(StateLines.filter(text).size()); }
};

// CPU time used so far by this process's threads named name (the MQTT connections' "mqtt").
double ThreadsCpuSeconds(const QByteArray& name)
{
    double seconds = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = ReadWholeFile(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0 || stat.mid(open + 1, close - open - 1) != name)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' '); // from the state on
        seconds += double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(ticks);
    }
    return seconds;
}

// How many connections of client id the broker's log tells of.
int ConnectionsOf(const TMosquitto& broker, const QByteArray& clientId)
{
    return int(broker.Log().count(" as " + clientId + " "));
}

// A CA and a server certificate for serverName (an address or a host name) signed by it, and a second CA that signed nothing.
struct TCertificates {
    QString Ca, OtherCa, Certificate, Key;
};

bool MakeCertificates(const QTemporaryDir& dir, TCertificates& made,
                      const QString& serverName = QStringLiteral("127.0.0.1"))
{
    const auto path = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    const auto run = [](const QStringList& arguments) {
        return RunProgram(QStringLiteral("openssl"), arguments).ExitCode == 0;
    };
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    const bool address = !QHostAddress(serverName).isNull();
    WriteWholeFile(path("ext.cnf"),
                   "subjectAltName=" + QByteArray(address ? "IP:" : "DNS:") + serverName.toUtf8() + "\n");
    made = {path("ca.crt"), path("other-ca.crt"), path("server.crt"), path("server.key")};
    return run(QStringList{"req", "-x509"} + key
               + QStringList{"-keyout", path("ca.key"), "-out", made.Ca, "-days", "2", "-subj", "/CN=Test CA"})
           && run(QStringList{"req", "-x509"} + key
                  + QStringList{"-keyout", path("other-ca.key"), "-out", made.OtherCa, "-days", "2", "-subj",
                                "/CN=Other CA"})
           && run(QStringList{"req"} + key
                  + QStringList{"-keyout", made.Key, "-out", path("server.csr"), "-subj", "/CN=" + serverName})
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

    // A measurement with the same values still goes out (it tells that the logger measures); an
    // output state that did not change does not.
    TSubscriber replies(broker.Port(), QStringLiteral("vornmeter/test/#"));
    ASSERT_TRUE(replies.WaitForLine("vornmeter/test/reply 23.5,24.0,ERR")); // the retained one
    replies.Clear();
    Publishers.OutputState(true);
    Publishers.Measured(QDateTime::currentDateTime(), "23.5,24.0,ERR");
    EXPECT_TRUE(replies.WaitForLine("vornmeter/test/reply 23.5,24.0,ERR"));
    EXPECT_TRUE(replies.WaitForLine("vornmeter/test/ch1 23.5"));
    EXPECT_FALSE(replies.Lines().contains("vornmeter/test/output ON")) << replies.Lines().join('|').constData();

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
    ASSERT_TRUE(WaitForState(TMqttState::BackingOff));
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
    const auto start = [&] {
        StartPublishers(broker.Port(), "User=logger\r\nPasswordFile=" + passwordFile.toUtf8() + "\r\n");
    };

    // Readable by others: refused with the way out, and read again at the next attempt, so the
    // file put right is taken without a restart.
    WriteWholeFile(passwordFile, "right-one\n");
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    start();
    ASSERT_TRUE(WaitForFailure(TMqttFailure::PasswordFile)) << StateLines.join('\n').toStdString();
    EXPECT_TRUE(Publishers.StateLines().contains("chmod 600")) << Publishers.StateLines().toStdString();
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(WaitForState(TMqttState::Connected)) << StateLines.join('\n').toStdString();

    WriteWholeFile(passwordFile, "wrong-one\n");
    Publishers.Stop(); // settings unchanged: only a stop makes the next start connect anew
    start();
    EXPECT_TRUE(WaitForFailure(TMqttFailure::Refused)) << StateLines.join('\n').toStdString();
    EXPECT_TRUE(StateLines.filter(QStringLiteral("ログインを拒否されました")).value(0).contains("not authorised"))
        << StateLines.join('\n').toStdString();
    for (const QString& line : StateLines)
        EXPECT_FALSE(line.contains(QStringLiteral("right-one")) || line.contains(QStringLiteral("wrong-one")))
            << line.toStdString();

    // Nobody listens on the port: the refusal is the reason, not a time-out.
    StartPublishers(FreePort());
    EXPECT_TRUE(WaitForState(TMqttState::BackingOff));
    EXPECT_TRUE(Publishers.StateLines().contains("127.0.0.1")) << Publishers.StateLines().toStdString();
    EXPECT_TRUE(Publishers.StateLines().contains("refused")) << Publishers.StateLines().toStdString();
}

// The tray tip's line at each change says what happens now: the wait only while waiting, each
// retry while it runs; standard error still gets one line per change of state, not per attempt.
TEST_F(MqttPublishingTest, ARetryIsShownWhileItRunsAndTheWaitOnlyWhileWaiting)
{
    QStringList shown;
    Publishers.OnStateChanged = [&] { shown << Publishers.StateLines(); };
    StartPublishers(FreePort());
    ASSERT_TRUE(WaitUntil([&] { return Publishers.MqttStatus().RetrySeconds == 4; }, 30000))
        << shown.join('\n').toStdString();
    const QStringList expected = {
        "MQTT: 接続しています 127.0.0.1:",
        "MQTT: 接続できません。1 秒後に再試行します: 127.0.0.1:",
        "MQTT: 再接続しています (1 回目)。前回: 127.0.0.1:",
        "MQTT: 接続できません。2 秒後に再試行します: 127.0.0.1:",
        "MQTT: 再接続しています (2 回目)。前回: 127.0.0.1:",
        "MQTT: 接続できません。4 秒後に再試行します: 127.0.0.1:",
    };
    ASSERT_EQ(shown.size(), expected.size()) << shown.join('\n').toStdString();
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i].startsWith(expected[i])) << shown[i].toStdString();
    EXPECT_EQ(StateLines.size(), 2) << StateLines.join('\n').toStdString();
}

TEST_F(MqttPublishingTest, TlsConnectsWithTheBrokersCaAndRefusesAnother)
{
    TCertificates certificates;
    ASSERT_TRUE(MakeCertificates(Dir, certificates));
    TMosquitto broker("certfile " + certificates.Certificate.toUtf8() + "\nkeyfile " + certificates.Key.toUtf8()
                      + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();

    StartPublishers(broker.Port(), "TLS=1\r\nCAFile=" + certificates.OtherCa.toUtf8() + "\r\n");
    ASSERT_TRUE(WaitForState(TMqttState::BackingOff));
    EXPECT_TRUE(Publishers.StateLines().contains("certificate verify failed")) << Publishers.StateLines().toStdString();

    StartPublishers(broker.Port(), "TLS=1\r\nCAFile=" + certificates.Ca.toUtf8() + "\r\n");
    EXPECT_TRUE(WaitForState(TMqttState::Connected)) << StateLines.join('\n').toStdString();
    Publishers.LinkChanged(OnlineModel1);
    Publishers.Measured(QDateTime::currentDateTime(), "19.5");
    Publishers.Stop();
}

TEST_F(MqttPublishingTest, StopsRestartsAndTestsDuringASlowLookUpNeitherWaitNorTouchWhatIsGone)
{
    SetSlowLookUpMs(1500);
    const int endedBefore = EndedSlowLookUps();
    const QByteArray slow =
        "[MQTT]\r\nEnabled=1\r\nHost=" + QByteArray(SlowHostName) + "\r\nPort=" + QByteArray::number(FreePort());
    WriteWholeFile(Dir.filePath("vornmeter.ini"), slow + "\r\nId=first\r\n");
    Publishers.Start(*Ini);
    const double start = WallSeconds();
    WriteWholeFile(Dir.filePath("vornmeter.ini"), slow + "\r\nId=second\r\n");
    Publishers.Start(*Ini); // the dialog's OK with another Id: the first connection ends
    Publishers.Stop();      // the program's end
    {
        TMqttConnection test; // the dialog's connection test, closed before it has an answer
        test.Host = QString::fromLatin1(SlowHostName);
        test.Port = int(FreePort());
        TMqttClient client(test);
    }
    // Before, each of the three waited up to 3 s for the look-up.
    EXPECT_LT(WallSeconds() - start, 1.0);
    // The look-ups come back to connections whose owners are gone; they end on their own.
    ASSERT_TRUE(WaitUntil([&] { return EndedSlowLookUps() >= endedBefore + 3; }, 20000));
    TMqttClient::AwaitAllEnded(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(Publishers.MqttStatus().State, TMqttState::Off);
}

TEST_F(MqttPublishingTest, TlsToAPortThatRefusesOrSpeaksNoTlsFailsAtOnceWithoutSpinning)
{
    TMosquitto plain; // answers the TLS greeting by closing the connection
    ASSERT_TRUE(plain.Start()) << plain.Log().constData();
    const struct {
        quint16 Port;
        QStringList Reasons; // one of them
    } cases[] = {
        {FreePort(), {QStringLiteral("拒否"), QStringLiteral("refused")}},
        // (closed before the first look at the socket on a slow run: the TCP text says so too)
        {plain.Port(), {QStringLiteral("閉じました"), QStringLiteral("切られました"), QStringLiteral("reset")}},
    };
    for (const auto& c : cases) {
        const double cpuBefore = ThreadsCpuSeconds("mqtt");
        StartPublishers(c.Port, "TLS=1\r\n");
        // Three attempts failed: the waits 1 s and 2 s have passed, the next is 4 s.
        ASSERT_TRUE(WaitUntil([&] { return Publishers.MqttStatus().RetrySeconds >= 4; }, 20000))
            << MqttStatusLine(Publishers.MqttStatus()).toStdString();
        // The reason, not a time-out.
        const QString lines = Publishers.StateLines();
        EXPECT_TRUE(std::any_of(c.Reasons.begin(), c.Reasons.end(), [&](const QString& r) {
            return lines.contains(r);
        })) << lines.toStdString();
        // Before, each attempt spun a core until its 10 s time-out.
        EXPECT_LT(ThreadsCpuSeconds("mqtt") - cpuBefore, 0.3) << c.Port;
        Publishers.Stop();
    }
}

TEST_F(MqttPublishingTest, SettingsTheBrokerCannotTakeAreRefusedBeforeConnectingWithTheReason)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    const struct {
        QByteArray Lines;
        QString Field;
    } cases[] = {
        {"TopicPrefix=k\xFC"
         "che\r\n",
         QStringLiteral("トピックの接頭辞")}, // Latin-1, not UTF-8
        {"TopicPrefix=a\tb\r\n", QStringLiteral("トピックの接頭辞")},
        {"TopicPrefix=$SYS/x\r\n", QStringLiteral("トピックの接頭辞")},
        {"DiscoveryPrefix=home\x7F"
         "assistant\r\n",
         QStringLiteral("自動登録の接頭辞")},
        {"User=log\tger\r\n", QStringLiteral("ユーザー")},
    };
    for (const auto& c : cases) {
        StartPublishers(broker.Port(), c.Lines);
        EXPECT_EQ(Publishers.MqttStatus().State, TMqttState::Unusable) << c.Lines.constData();
        EXPECT_TRUE(Publishers.StateLines().contains(c.Field)) << Publishers.StateLines().toStdString();
        EXPECT_TRUE(Publishers.StateLines().contains(QStringLiteral("再試行しません")));
    }
    EXPECT_EQ(ConnectionsOf(broker, "vornmeter-test"), 0) << broker.Log().constData();
}

TEST_F(MqttPublishingTest, LoggersWithTheSameComNameGetIdsOfTheirOwn)
{
    QTemporaryDir otherDir;
    QByteArrayList ids;
    for (const QString& folder : {Dir.path(), otherDir.path()}) {
        const QString path = folder + QStringLiteral("/vornmeter.ini");
        WriteWholeFile(path, "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort="
                                 + QByteArray::number(FreePort()) + "\r\n");
        TIniFile ini(path);
        TPublishers publishers;
        publishers.Start(ini);
        ids += LoadMqttSettings(ini).Id;
        EXPECT_FALSE(ids.back().isEmpty());
    }
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(MqttPublishingTest, TwoLoggersWithOneIdSayItOnceAndBackOffInsteadOfTakingTurnsEverySecond)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    StartPublishers(broker.Port());
    ASSERT_TRUE(WaitForState(TMqttState::Connected));
    QTemporaryDir otherDir;
    WriteWholeFile(otherDir.filePath("vornmeter.ini"), "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort="
                                                           + QByteArray::number(broker.Port()) + "\r\nId=test\r\n");
    TIniFile otherIni(otherDir.filePath("vornmeter.ini"));
    TPublishers other;
    QStringList otherLines;
    other.OnStateLine = [&](const QString& line, TPublishers::TLevel) { otherLines += line; };
    other.Start(otherIni);
    const auto takenOver = [](const TPublishers& p) { return p.MqttStatus().Failure == TMqttFailure::TakenOver; };
    ASSERT_TRUE(WaitUntil([&] { return takenOver(Publishers) || takenOver(other); }, 30000))
        << broker.Log().constData();
    const TPublishers& loser = takenOver(Publishers) ? Publishers : other;
    EXPECT_GE(loser.MqttStatus().RetrySeconds, 60);
    // From here on the other one keeps the connection: no new connection for a while.
    const int connections = ConnectionsOf(broker, "vornmeter-test");
    const TPublishers& winner = &loser == &Publishers ? other : Publishers;
    EXPECT_TRUE(WaitUntil([&] { return winner.MqttStatus().State == TMqttState::Connected; }, 15000));
    EXPECT_FALSE(WaitUntil([&] { return ConnectionsOf(broker, "vornmeter-test") > connections + 1; }, 8000))
        << broker.Log().constData();
    const QStringList& loserLines = &loser == &Publishers ? StateLines : otherLines;
    EXPECT_EQ(loserLines.filter(QStringLiteral("同じ ID")).size(), 1) << loserLines.join('\n').toStdString();
}

TEST_F(MqttPublishingTest, WhatTheLoggerNoLongerStandsBehindIsClearedOnTheBroker)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    const auto retained = [&](const char* topic) { return RetainedPayload(broker.Port(), QString::fromUtf8(topic)); };
    const auto gone = [&](const char* topic) { return WaitUntil([&] { return retained(topic).isEmpty(); }); };
    const auto announce = [&](const QByteArray& lines, const TLinkView& link) {
        StartPublishers(broker.Port(), lines);
        Publishers.LinkChanged(link);
        Publishers.Measured(QDateTime::currentDateTime(), "20.0,21.0,22.0,23.0");
        return WaitForState(TMqttState::Connected);
    };

    // CH4 becomes the output terminal: its sensor and its last value go, the output's sensor comes.
    ASSERT_TRUE(announce({}, OnlineModel1));
    ASSERT_TRUE(WaitUntil([&] { return retained("vornmeter/test/ch4") == "23.0"; }));
    TLinkView outputMode = OnlineModel1;
    outputMode.OutputChannel = 4;
    Publishers.LinkChanged(outputMode);
    EXPECT_TRUE(gone("homeassistant/sensor/vornmeter_test_ch4/config"));
    EXPECT_TRUE(gone("vornmeter/test/ch4"));
    EXPECT_TRUE(
        WaitUntil([&] { return !retained("homeassistant/binary_sensor/vornmeter_test_output/config").isEmpty(); }));

    // Another Id: everything under the old one goes.
    Publishers.Stop();
    ASSERT_TRUE(announce("Id=renamed\r\n", OnlineModel1));
    for (const char* topic :
         {"vornmeter/test/ch1", "vornmeter/test/availability", "vornmeter/test/reply",
          "homeassistant/sensor/vornmeter_test_ch1/config", "homeassistant/binary_sensor/vornmeter_test_output/config"})
        EXPECT_TRUE(gone(topic)) << topic;
    EXPECT_EQ(retained("vornmeter/renamed/ch1"), "20.0");

    // Home Assistant registration unticked: the configs go, the values stay.
    ASSERT_TRUE(announce("Id=renamed\r\nDiscovery=0\r\n", OnlineModel1));
    EXPECT_TRUE(gone("homeassistant/sensor/vornmeter_renamed_ch1/config"));
    EXPECT_EQ(retained("vornmeter/renamed/ch1"), "20.0");

    // MQTT turned off: a connection of its own clears the rest.
    WriteWholeFile(Dir.filePath("vornmeter.ini"),
                   "[MQTT]\r\nEnabled=0\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(broker.Port())
                       + "\r\nId=renamed\r\nDiscovery=0\r\n"
                         "AnnouncedId=renamed\r\nAnnouncedTopicPrefix=vornmeter\r\n");
    Publishers.Start(*Ini);
    for (const char* topic : {"vornmeter/renamed/ch1", "vornmeter/renamed/availability"})
        EXPECT_TRUE(gone(topic)) << topic;
}

TEST_F(MqttPublishingTest, SensorsAreNamedByTheChannelNamesAndANewNameIsAnnouncedAtOnce)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    const auto config = [&](int channel) {
        return QJsonDocument::fromJson(
                   RetainedPayload(broker.Port(),
                                   QStringLiteral("homeassistant/sensor/vornmeter_test_ch%1/config").arg(channel)))
            .object();
    };
    // Names given before the start are those of the first announcement.
    Publishers.SetChannelNames({{QStringLiteral("温室")}});
    StartPublishers(broker.Port());
    ASSERT_TRUE(WaitForState(TMqttState::Connected)) << StateLines.join('\n').toStdString();
    Publishers.LinkChanged(OnlineModel1);
    EXPECT_TRUE(WaitUntil([&] { return config(1)["name"].toString() == "温室"; }));
    EXPECT_EQ(config(2)["name"].toString(), "CH2");

    // A new name goes out at once, under the same topic, unique id and state topic.
    TSubscriber watcher(broker.Port(), QStringLiteral("homeassistant/sensor/#"));
    ASSERT_FALSE(watcher.WaitForTopic("homeassistant/sensor/vornmeter_test_ch2/config").isEmpty()); // retained
    watcher.Clear();
    Publishers.SetChannelNames({{QStringLiteral("温室"), QStringLiteral("外気")}});
    const QJsonObject renamed =
        QJsonDocument::fromJson(watcher.WaitForTopic("homeassistant/sensor/vornmeter_test_ch2/config")).object();
    EXPECT_EQ(renamed["name"].toString(), "外気");
    EXPECT_EQ(renamed["unique_id"].toString(), "vornmeter_test_ch2");
    EXPECT_EQ(renamed["state_topic"].toString(), "vornmeter/test/ch2");

    // Without names the sensors are CH1.. again.
    Publishers.SetChannelNames({});
    EXPECT_TRUE(WaitUntil([&] { return config(1)["name"].toString() == "CH1"; }));
    EXPECT_EQ(config(2)["name"].toString(), "CH2");
}

TEST_F(MqttPublishingTest, ABrokerCertificateForAnotherHostIsRefused)
{
    TCertificates certificates;
    ASSERT_TRUE(MakeCertificates(Dir, certificates, QStringLiteral("broker.example")));
    TMosquitto broker("certfile " + certificates.Certificate.toUtf8() + "\nkeyfile " + certificates.Key.toUtf8()
                      + "\n");
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    StartPublishers(broker.Port(), "TLS=1\r\nCAFile=" + certificates.Ca.toUtf8() + "\r\n");
    ASSERT_TRUE(WaitForState(TMqttState::BackingOff)) << StateLines.join('\n').toStdString();
    EXPECT_TRUE(Publishers.StateLines().contains("certificate verify failed")) << Publishers.StateLines().toStdString();
}
