// The logger without any window (this program links no Qt Gui), driven through its commands
// against the simulated instrument: going online, a timed measurement and its log line, measuring
// now while an exchange waits, automatic switching across both thresholds, a lost and returning
// port, publishing to a real broker, the channels' names, and its signals.
#include "VornSimulator.h"
#include "VornSimulatorLink.h"
#include "data/Errors.h"
#include "data/MeasurementLog.h"
#include "logger/EventGuard.h"
#include "logger/Logger.h"
#include "logger/LongTimer.h"
#include "publish/MqttClient.h"
#include "support/Brokers.h"
#include "support/ErrorRecorder.h"
#include "support/Files.h"
#include "support/FullFileSystem.h"
#include "support/Printers.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace std::chrono_literals;
using Wire = std::vector<std::string>;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<TVornSimulator> Sim;
    std::unique_ptr<TLogger> Logger;
    TErrorRecorder Errors;

    void TearDown() override
    {
        Logger.reset();
        Sim.reset();
    }

    QString SettingsPath() const { return Dir.filePath("vornmeter.ini"); }
    QByteArray Settings() const { return ReadWholeFile(SettingsPath()); }

    // The settings given ([Vorn meter] lines, then any further sections' text), COM1 at the simulator.
    void WriteSettings(const std::vector<QByteArray>& lines, const QByteArray& more = {})
    {
        QByteArray text = "[Vorn meter]\r\n";
        for (const QByteArray& line : lines)
            text += line + "\r\n";
        text += "[Ports]\r\nCOM1=" + QByteArray::fromStdString(Sim->SlavePath()) + "\r\n" + more;
        WriteWholeFile(SettingsPath(), text);
    }

    // Measures now and waits until the measurement has ended: its line synced (on a thread of
    // its own) and everything after it done.
    void MeasureNow()
    {
        int measured = 0;
        const QMetaObject::Connection counting =
            QObject::connect(Logger.get(), &TLogger::Measured, Logger.get(), [&] { ++measured; });
        Logger->MeasureNow();
        EXPECT_TRUE(WaitUntil([&] { return measured > 0 && !Logger->Exchanging(); })) << "the measurement never ended";
        QObject::disconnect(counting);
    }

    // A logger started as the service starts one: online at once.
    void StartLogger(TStartMode mode = TStartMode::Headless)
    {
        Logger = std::make_unique<TLogger>(TProgramPaths{SettingsPath(), Dir.path()});
        Logger->LoadSettings();
        Logger->Start(mode);
    }

    Wire Sent() const
    {
        Wire texts;
        for (const auto& command : Sim->Commands())
            texts.push_back(command.Text);
        return texts;
    }

    // The log's measurement lines (not the comment lines, nor a diagnostic trace's).
    QList<QByteArray> MeasurementLines() const
    {
        QList<QByteArray> lines;
        static const QRegularExpression measurement(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d,[-\d.]+,)"));
        for (const QByteArray& line : ReadWholeFile(LogFileName).split('\n'))
            if (measurement.match(QString::fromUtf8(line)).hasMatch())
                lines << line.trimmed();
        return lines;
    }
};

} // namespace

TEST_F(LoggerTest, NoWidgetLibraryIsInThisProgram)
{
    // The logger's room links Qt Core and Network only (its headers do not even see Qt Gui's).
    EXPECT_FALSE(ReadWholeFile("/proc/self/maps").contains("libQt6Gui"));
}

TEST_F(LoggerTest, GoesOnlineAndATimedMeasurementIsLoggedBeforeItIsShown)
{
    Sim = std::make_unique<TVornSimulator>();
    WriteSettings({"Interval=5"});
    StartLogger();
    ASSERT_EQ(Logger->Link()->State(), TLinkState::TState::Online);
    EXPECT_TRUE(Logger->OnLine());
    EXPECT_TRUE(Logger->VersionLine().startsWith("VORN-TM")) << Logger->VersionLine().toStdString();
    EXPECT_EQ(Logger->Timer1()->Interval(), 5 * 60 * 1000);
    EXPECT_TRUE(Logger->Timer1()->Enabled());
    const Wire online = Sent();
    ASSERT_GE(online.size(), 4u);
    EXPECT_EQ(Wire(online.begin(), online.begin() + 4), (Wire{"", "VERS", "ANAL", "STAT"}));
    EXPECT_TRUE(WaitUntil([&] { return MeasurementLines().size() == 1 && !Logger->Exchanging(); }))
        << "the first measurement at once";

    // Each measurement's line is in the log when the logger says it measured.
    QList<QByteArray> shownWithLog;
    QObject::connect(Logger.get(), &TLogger::Measured, Logger.get(), [&](const QString&, const QByteArray& reply) {
        const QList<QByteArray> lines = MeasurementLines();
        if (!lines.isEmpty() && lines.last().endsWith(reply))
            shownWithLog << reply;
    });
    Sim->ScriptTemperatureLines({"21.5,22.0,23.0,24.5"});
    Logger->Timer1()->SetInterval(100); // a tick without waiting minutes
    ASSERT_TRUE(WaitUntil([&] { return !shownWithLog.isEmpty(); }));
    EXPECT_EQ(shownWithLog.first(), QByteArray("21.5,22.0,23.0,24.5"));
    EXPECT_TRUE(Logger->StatusText().endsWith("] 21.5,22.0,23.0,24.5")) << Logger->StatusText().toStdString();
    EXPECT_EQ(Logger->ShownState().Kind, TTrayState::Online);
    EXPECT_TRUE(Errors.Messages.isEmpty()) << Errors.Messages.join('\n').toStdString();
}

TEST_F(LoggerTest, MeasuringNowWhileAnExchangeWaitsComesAfterIt)
{
    Sim = std::make_unique<TVornSimulator>();
    WriteSettings({});
    StartLogger();
    ASSERT_TRUE(Logger->OnLine());
    ASSERT_TRUE(WaitUntil([&] { return !Logger->Exchanging(); })) << "the first measurement ends";
    Sim->ClearReceived();
    // Asked for inside the output command's wait: measured once the exchange has ended.
    QTimer::singleShot(10, Logger.get(), [this] { Logger->MeasureNow(); });
    Logger->SetOutputMode(true);
    // The put-off measurement runs once control is back in the event loop.
    ASSERT_TRUE(WaitUntil([&] { return Sim->Commands().size() >= 4; }));
    EXPECT_EQ(Sent(), (Wire{"DIGI", "SWOF", "STAT", "TEMP"})) << "never inside the exchange";
    EXPECT_TRUE(Errors.Messages.isEmpty()) << Errors.Messages.join('\n').toStdString();
}

TEST_F(LoggerTest, AutomaticSwitchingFollowsBothThresholds)
{
    struct Case {
        std::string Reply;
        Wire Expected;
    };
    // Upper threshold 20 switches ON, lower threshold 10 switches OFF; the status read after. A
    // switch that changed the instrument's state is applied once more, as the switch follows it.
    const Case cases[] = {
        {"1,2,3,25.0", {"TEMP", "SWON", "STAT", "DIGI", "SWON", "STAT"}},
        {"1,2,3,15.0", {"TEMP", "STAT"}},
        {"1,2,3,5.0", {"TEMP", "SWOF", "STAT", "DIGI", "SWOF", "STAT"}},
        {"1,2,3,5.0", {"TEMP", "SWOF", "STAT"}},
        {"1,2,3,20", {"TEMP", "SWON", "STAT", "DIGI", "SWON", "STAT"}},
        {"1,2,3,10", {"TEMP", "SWOF", "STAT", "DIGI", "SWOF", "STAT"}},
    };
    Sim = std::make_unique<TVornSimulator>();
    WriteSettings({"IO=1", "Auto=1", "Temp1=20", "Temp2=10", "Temp1sw=0", "Temp2sw=1"});
    Sim->ScriptTemperatureLines({"1,2,3,15.0"}); // the first measurement, at going online: no switch
    StartLogger();
    ASSERT_TRUE(Logger->OnLine());
    ASSERT_TRUE(WaitUntil([&] { return !Logger->Exchanging(); })) << "the first measurement ends";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        Sim->ScriptTemperatureLines({c.Reply});
        Sim->ClearReceived();
        MeasureNow();
        EXPECT_EQ(Sent(), c.Expected);
        EXPECT_EQ(Logger->OutputSwitch(), Sim->SwitchOn()) << "the switch follows the instrument";
    }
    // A threshold as stored: clamped into its range and read back.
    EXPECT_EQ(Logger->StoreTemp1(150), 100);
    EXPECT_TRUE(Settings().contains("Temp1=100\r\n"));
    EXPECT_TRUE(Errors.Messages.isEmpty()) << Errors.Messages.join('\n').toStdString();
}

TEST_F(LoggerTest, ALostPortIsWaitedForAndTheLoggerComesBackOnline)
{
    const QString link = Dir.filePath("by-id-vorn");
    TVornSimulatorLink adapter(link.toStdString());
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\n[Ports]\r\nCOM1=" + link.toUtf8() + "\r\n");
    Logger = std::make_unique<TLogger>(TProgramPaths{SettingsPath(), Dir.path()});
    QStringList shown;
    QObject::connect(Logger.get(), &TLogger::LinkShown, Logger.get(), [&](const QString& line) { shown << line; });
    Logger->LoadSettings();
    Logger->Start(TStartMode::Headless);
    ASSERT_EQ(Logger->Link()->State(), TLinkState::TState::Online);

    adapter.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return Logger->PortLost(); }));
    EXPECT_TRUE(Logger->OnLine()) << "online in the user's terms while it waits";
    EXPECT_EQ(Logger->ShownState().Kind, TTrayState::Lost);
    EXPECT_EQ(Logger->StatusText(), QString("COM1 切断・機器待ち"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("との接続が切れました")) << shown[0].toStdString();

    adapter.PlugIn();
    ASSERT_TRUE(WaitUntil([&] { return Logger->Link()->State() == TLinkState::TState::Online; }));
    EXPECT_FALSE(Logger->PortLost());
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].contains("に再接続しました")) << shown[1].toStdString();
    const QByteArray log = ReadWholeFile(LogFileName);
    EXPECT_TRUE(log.contains(") lost at ")) << log.constData();
    EXPECT_TRUE(log.contains(") back at ")) << log.constData();
    EXPECT_TRUE(Errors.Messages.isEmpty()) << Errors.Messages.join('\n').toStdString();
}

TEST_F(LoggerTest, SettingsChangedByCommandsAreStoredAndGoOfflineEndsTheLink)
{
    Sim = std::make_unique<TVornSimulator>();
    WriteSettings({});
    StartLogger(TStartMode::Window);
    EXPECT_FALSE(Logger->OnLine()) << "a window start goes online only when Run says so";
    Logger->SetInterval(0);
    EXPECT_EQ(Logger->Timer1()->Interval(), 0) << "as typed: 0 stops the timer";
    Logger->SetInterval(7);
    Logger->SetRunAtStart(true);
    Logger->SetAutoSwitch(true);
    Logger->SetTemp2Action(0);
    const QByteArray settings = Settings();
    for (const char* line : {"Interval=7\r\n", "Run=1\r\n", "Auto=1\r\n", "Temp2sw=0\r\n"})
        EXPECT_TRUE(settings.contains(line)) << line << " in " << settings.constData();

    Logger->Press();
    ASSERT_TRUE(Logger->OnLine());
    EXPECT_EQ(Logger->Timer1()->Interval(), 7 * 60 * 1000);
    // Going offline waits for the first measurement's line to be on the disk.
    ASSERT_TRUE(WaitUntil([&] { return !Logger->Exchanging(); }));
    Logger->Press();
    EXPECT_FALSE(Logger->OnLine());
    EXPECT_FALSE(Logger->Timer1()->Enabled());
    EXPECT_TRUE(Logger->VersionLine().isEmpty());
    EXPECT_FALSE(Logger->RS232.FOpened);
    Logger->Close();
    EXPECT_TRUE(Logger->Closed());
}

TEST_F(LoggerTest, MeasurementsArePublishedToARealBroker)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    TSubscriber subscriber(broker.Port(), QStringLiteral("vornmeter/#"));
    Sim = std::make_unique<TVornSimulator>();
    WriteSettings({}, "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + QByteArray::number(broker.Port())
                          + "\r\nId=core-test\r\nDiscovery=0\r\n");
    Sim->ScriptTemperatureLines({"18.5,19.0,20.5,21.0"});
    StartLogger();
    ASSERT_TRUE(Logger->OnLine());
    const QByteArray topic = subscriber.WaitForTopic("vornmeter/core-test/ch1");
    EXPECT_FALSE(topic.isEmpty()) << subscriber.Lines().join('\n').constData();
    EXPECT_TRUE(subscriber.WaitForLine("vornmeter/core-test/ch1 18.5")) << subscriber.Lines().join('\n').constData();
    Logger->Close();
    Logger.reset();
    TMqttClient::AwaitAllEnded(3000);
}

TEST_F(LoggerTest, ChannelNamesAreReadAtStartStoredWhenSetAndScrapedByPrometheus)
{
    Sim = std::make_unique<TVornSimulator>();
    const quint16 port = FreePort();
    WriteSettings({},
                  "[Metrics]\r\nEnabled=1\r\nPort=" + QByteArray::number(port) + "\r\n[Channels]\r\nName1=温室\r\n");
    Sim->ScriptTemperatureLines({"18.5,19.0,20.5,21.0"});
    StartLogger();
    ASSERT_TRUE(Logger->OnLine());
    EXPECT_EQ(Logger->ChannelNames().Label(1), "温室");
    EXPECT_EQ(Logger->ChannelNames().Label(2), "CH2");

    int changes = 0;
    QObject::connect(Logger.get(), &TLogger::ChannelNamesChanged, [&] { ++changes; });
    Logger->SetChannelNames({{QStringLiteral("温室"), QStringLiteral(" 外気 ")}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Logger->ChannelNames().Label(2), "外気");
    EXPECT_TRUE(Settings().contains("[Channels]\r\nName1=温室\r\nName2=外気\r\nName3=\r\nName4=\r\n"))
        << Settings().constData();
    Logger->SetChannelNames({{QStringLiteral("温室"), QStringLiteral("外気")}}); // the same names: nothing
    EXPECT_EQ(changes, 1);

    // A settings file that cannot be written: the error comes, the names in force stay.
    const QByteArray before = Settings();
    ASSERT_TRUE(QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner));
    EXPECT_THROW(Logger->SetChannelNames({{QStringLiteral("北")}}), EIniFileError);
    ASSERT_TRUE(QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Logger->ChannelNames().Label(1), "温室");
    EXPECT_EQ(Settings(), before);

    // The named series carry their names; an unnamed one has no name label.
    TPrometheus prometheus({QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(prometheus.Start()) << prometheus.Log().constData();
    QByteArray value;
    EXPECT_TRUE(WaitUntil(
        [&] {
            value = prometheus.QueryValue(QStringLiteral("vornmeter_temperature_celsius{channel=\"2\",name=\"外気\"}"));
            return !value.isEmpty();
        },
        60000));
    EXPECT_EQ(value, "19");
    EXPECT_EQ(prometheus.QueryValue(QStringLiteral("vornmeter_temperature_celsius{channel=\"3\",name=\"\"}")), "20.5");
    Logger->Close();
}

// A value of "Vorn meter" that is not used as the file has it reads as ever (the default, the
// range's end, no choice, COM1 at the open) and is said once, as a warning, naming the key, the
// value found and the value used; a channel name the program refuses is said too. Values as the
// program writes them say nothing.
TEST_F(LoggerTest, ValuesNotUsedAsWrittenReadAsEverAndAreSaidOnceEach)
{
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=abc\r\nCOM=COM99\r\nRun=yes\r\nVornVer=2x\r\nSW=2\r\n"
                                   "Temp1=150\r\nTemp2=5\r\nTemp1sw=1\r\nTemp2sw=7\r\n[Channels]\r\nName2=a\tb\r\n");
    Logger = std::make_unique<TLogger>(TProgramPaths{SettingsPath(), Dir.path()});
    QStringList told;
    QObject::connect(Logger.get(), &TLogger::Told, Logger.get(), [&](const QString& line, TPriority priority) {
        EXPECT_EQ(priority, TPriority::Warning) << line.toStdString();
        told << line;
    });
    Logger->LoadSettings();
    EXPECT_EQ(Logger->Interval(), 10);
    EXPECT_EQ(Logger->Port(), "COM99"); // kept as written: the window shows it
    EXPECT_FALSE(Logger->RunAtStart());
    EXPECT_EQ(Logger->DeviceType(), 1);
    EXPECT_TRUE(Logger->OutputSwitch()); // 2 is true
    EXPECT_EQ(Logger->Temp1(), 100);
    EXPECT_EQ(Logger->Temp2(), 5);
    EXPECT_EQ(Logger->Temp1Action(), 1);
    EXPECT_EQ(Logger->Temp2Action(), -1);
    EXPECT_EQ(Logger->ChannelNames().Label(2), "CH2");
    const QStringList expected = {
        QStringLiteral("設定ファイルの [Vorn meter] Interval=abc: 整数ではありません。10 を使います"),
        QStringLiteral(
            "設定ファイルの [Vorn meter] COM=COM99: COM1 から COM9 のポート名ではありません。COM1 を使います"),
        QStringLiteral("設定ファイルの [Vorn meter] Run=yes: 整数ではありません。0 を使います"),
        QStringLiteral("設定ファイルの [Vorn meter] VornVer=2x: 整数ではありません。1 を使います"),
        QStringLiteral("設定ファイルの [Vorn meter] Temp1=150: 範囲外です。100 を使います"),
        QStringLiteral("設定ファイルの [Vorn meter] Temp2sw=7: 範囲外です。-1 を使います"),
        QStringLiteral(
            "設定ファイルの [Channels] Name2=a\tb を使えません: 名前に制御文字 U+0009 があります (2 文字目)"),
    };
    EXPECT_EQ(Logger->SettingsNotes(), expected);
    EXPECT_EQ(told, expected);
    // The file keeps what it held, but for what the start always stored (Interval, VornVer).
    EXPECT_TRUE(Settings().contains("COM=COM99\r\nRun=yes\r\n")) << Settings().toStdString();
    EXPECT_TRUE(Settings().contains("Temp1=150\r\n"));

    // The program's own values: nothing to say.
    Logger.reset();
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=5\r\nCOM=com2\r\nRun=0\r\nVornVer=2\r\nTemp1=30\r\n"
                                   "Temp2sw=0\r\n[Channels]\r\nName2=外気\r\n");
    Logger = std::make_unique<TLogger>(TProgramPaths{SettingsPath(), Dir.path()});
    Logger->LoadSettings();
    EXPECT_EQ(Logger->SettingsNotes(), QStringList());
}

// On a full disk the settings file is never replaced by a part of itself: a write fails with the
// settings-write error the program has (here through the error channel), and the file keeps every
// setting it held. At start (a value the start stores again in its normal form) and at a change.
TEST_F(LoggerTest, ASettingsWriteOnAFullDiskIsReportedAndTheFileKeepsEverySetting)
{
    Sim = std::make_unique<TVornSimulator>();
    const QString folder = Dir.filePath("full");
    ASSERT_TRUE(QDir().mkpath(folder));
    TFullFileSystem disk;
    if (const std::string why = disk.Mount(folder); !why.empty())
        GTEST_SKIP() << why;
    const QString settingsPath = folder + "/vornmeter.ini";
    const QByteArray settings =
        "[Vorn meter]\r\nInterval=0007\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(Sim->SlavePath())
        + "\r\n[Channels]\r\nName1=Kitchen\r\n[MQTT]\r\nId=kept-id\r\n";
    WriteWholeFile(settingsPath, settings);
    ASSERT_EQ(disk.FillUp(), "");
    const QString expected = settingsPath + QStringLiteral(" に書き込めません\nディスクがいっぱいです");

    Logger = std::make_unique<TLogger>(TProgramPaths{settingsPath, Dir.path()});
    RunGuarded([this] { Logger->LoadSettings(); });
    EXPECT_EQ(Errors.Messages, QStringList({expected})) << "at start: Interval=0007 is stored as 7";
    EXPECT_EQ(ReadWholeFile(settingsPath), settings);
    // Every write of the start that changes nothing in the file writes nothing, so a start on a
    // full disk with settings in their normal form goes on.
    disk.Free();
    Logger.reset();
    Logger = std::make_unique<TLogger>(TProgramPaths{settingsPath, Dir.path()});
    RunGuarded([this] { Logger->LoadSettings(); });
    ASSERT_TRUE(ReadWholeFile(settingsPath).contains("Interval=7\r\n"));
    const QByteArray stored = ReadWholeFile(settingsPath);
    ASSERT_EQ(disk.FillUp(), "");
    Errors.Messages.clear();
    Logger.reset();
    Logger = std::make_unique<TLogger>(TProgramPaths{settingsPath, Dir.path()});
    RunGuarded([this] {
        Logger->LoadSettings();
        Logger->Start(TStartMode::Headless);
    });
    EXPECT_TRUE(Errors.Messages.isEmpty()) << Errors.Messages.join('\n').toStdString();
    EXPECT_TRUE(Logger->OnLine());

    // A change.
    RunGuarded([this] { Logger->SetInterval(9); });
    EXPECT_EQ(Errors.Messages, QStringList({expected}));
    EXPECT_EQ(ReadWholeFile(settingsPath), stored);
    disk.Free();
    RunGuarded([this] { Logger->SetInterval(10); });
    EXPECT_TRUE(ReadWholeFile(settingsPath).contains("Interval=10\r\n"));
    EXPECT_TRUE(ReadWholeFile(settingsPath).contains("Name1=Kitchen\r\n"));
    EXPECT_TRUE(ReadWholeFile(settingsPath).contains("Id=kept-id\r\n"));
}
