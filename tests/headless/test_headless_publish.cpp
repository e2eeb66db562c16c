// The logger without a window publishing to a real mosquitto broker: the retained values are the
// readings on the wire, the broker's will says "offline" when the program is killed, a broker
// restart loses no log line and brings the values back, and what cannot work is one clear line on
// standard error while logging goes on.
#include "VornSimulator.h"
#include "support/Brokers.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/WaitUntil.h"

#include <QDate>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class HeadlessPublishTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TVornSimulator Sim;
    TChildProcess Program;

    void SetUp() override { ASSERT_TRUE(CopyProgram(QStringLiteral(VORN_PROGRAM), Dir.filePath("vornmeter"))); }
    void TearDown() override
    {
        if (Program.Running()) {
            Program.Kill();
            Program.WaitForFinished(5000);
        }
    }

    void Start(const QByteArray& publishing)
    {
        WriteWholeFile(Dir.filePath("vornmeter.ini"),
                       "[Vorn meter]\r\nInterval=1\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(Sim.SlavePath())
                           + "\r\n" + publishing);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        Program.SetEnvironment(environment);
        Program.SetWorkingDirectory(Dir.path());
        FErrors.clear();
        ASSERT_TRUE(Program.Start(Dir.filePath("vornmeter"), {"--headless"}));
    }

    // What the program wrote on standard error since its start.
    QByteArray Errors()
    {
        FErrors += Program.ReadAllStandardError();
        return FErrors;
    }

    // The measurement lines of the log, without their stamps.
    QList<QByteArray> LoggedReplies() const
    {
        QList<QByteArray> replies;
        const QString log = Dir.filePath("vorn" + QDate::currentDate().toString("yyMMdd") + ".csv");
        for (const QByteArray& line : ReadWholeFile(log).split('\n'))
            if (!line.isEmpty() && !line.startsWith('#') && line != "<unreadable>")
                replies += line.mid(line.indexOf(',') + 1).trimmed();
        return replies;
    }

    int ErrorLinesWith(const QString& text) { return int(QString::fromUtf8(Errors()).split('\n').filter(text).size()); }

    static QByteArray Broker(quint16 port)
    {
        return "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(port) + "\r\nId=lab\r\n";
    }

private:
    QByteArray FErrors;
};

} // namespace

TEST_F(HeadlessPublishTest, RetainedValuesAreTheReadingsOnTheWireAndAKilledProgramIsOffline)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    Sim.ScriptTemperatureLines({"21.5,22.0,23.0,24.5"});
    Start(Broker(broker.Port()));

    ASSERT_TRUE(WaitUntil([&] {
        return RetainedPayload(broker.Port(), "vornmeter/lab/reply") == "21.5,22.0,23.0,24.5";
    })) << Errors().constData();
    EXPECT_EQ(LoggedReplies(), QList<QByteArray>{"21.5,22.0,23.0,24.5"});
    const char* channels[] = {"21.5", "22.0", "23.0", "24.5"};
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(RetainedPayload(broker.Port(), QStringLiteral("vornmeter/lab/ch%1").arg(n)), channels[n - 1]);
    EXPECT_EQ(RetainedPayload(broker.Port(), "vornmeter/lab/availability"), "online");
    EXPECT_EQ(RetainedPayload(broker.Port(), "vornmeter/lab/output"), "OFF");
    EXPECT_TRUE(RetainedPayload(broker.Port(), "homeassistant/sensor/vornmeter_lab_ch4/config")
                    .contains("\"model\":\"VORN-TM 1"));
    EXPECT_EQ(ErrorLinesWith(QStringLiteral("MQTT: 接続しました 127.0.0.1")), 1) << Errors().constData();
    EXPECT_TRUE(Program.MappedFiles().contains("libmosquitto")) << "loaded once publishing started";

    ::kill(Program.Pid(), SIGKILL);
    EXPECT_TRUE(WaitUntil([&] { return RetainedPayload(broker.Port(), "vornmeter/lab/availability") == "offline"; }));
}

TEST_F(HeadlessPublishTest, ABrokerRestartLosesNoLogLineAndTheLatestValuesComeBack)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    Start(Broker(broker.Port()));
    ASSERT_TRUE(WaitUntil([&] { return !RetainedPayload(broker.Port(), "vornmeter/lab/reply").isEmpty(); }))
        << Errors().constData();

    broker.Stop();
    ASSERT_TRUE(WaitUntil([&] { return ErrorLinesWith(QStringLiteral("MQTT: 接続できません")) == 1; }));
    // The next measurement, a minute later, is logged while the broker is away.
    ASSERT_TRUE(WaitUntil([&] { return LoggedReplies().size() == 2; }, 75000)) << Errors().constData();
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    EXPECT_TRUE(WaitUntil(
        [&] { return RetainedPayload(broker.Port(), "vornmeter/lab/reply") == LoggedReplies().value(1); }, 75000));
    EXPECT_EQ(ErrorLinesWith(QStringLiteral("MQTT: 接続できません")), 1) << Errors().constData();
    EXPECT_EQ(ErrorLinesWith(QStringLiteral("MQTT: 接続しました")), 2) << Errors().constData();
    EXPECT_EQ(LoggedReplies().size(), 2);
    ::kill(Program.Pid(), SIGTERM);
    EXPECT_TRUE(Program.WaitForFinished(10000));
    EXPECT_EQ(RetainedPayload(broker.Port(), "vornmeter/lab/availability"), "offline");
}

TEST_F(HeadlessPublishTest, WhatCannotWorkIsOneClearLineAndLoggingGoesOn)
{
    const QString passwordFile = Dir.filePath("password");
    WriteWholeFile(passwordFile, "the-secret\n");
    QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const struct {
        QByteArray Settings;
        QString Line;
    } cases[] = {
        {Broker(FreePort()) + "User=logger\r\nPasswordFile=" + passwordFile.toUtf8() + "\r\n",
         QStringLiteral("chmod 600")},
        {Broker(FreePort()), QStringLiteral("MQTT: 接続できません。1 秒後に再試行します: 127.0.0.1:")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        QFile::remove(Dir.filePath("vorn" + QDate::currentDate().toString("yyMMdd") + ".csv"));
        Start(c.Settings);
        ASSERT_TRUE(WaitUntil([&] { return ErrorLinesWith(c.Line) == 1 && LoggedReplies().size() == 1; }))
            << Errors().constData();
        EXPECT_FALSE(Errors().contains("the-secret"));
        ::kill(Program.Pid(), SIGTERM);
        EXPECT_TRUE(Program.WaitForFinished(10000));
        EXPECT_FALSE(ReadWholeFile(Dir.filePath("vornmeter.ini")).contains("the-secret"));
    }
}
