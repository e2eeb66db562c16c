// Going online and offline: the bytes on the wire, their waits, and the failure paths.
#include "device/RS232.h"
#include "logger/LongTimer.h"
#include "logger/OnlineFailure.h"
#include "support/MainWindowFixture.h"
#include "support/ReadOnlyFile.h"
#include "widgets/Controls.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

using Wire = std::vector<std::string>;

TEST_F(MainWindowTest, GoingOnlineInEachOutputModePutsTheCommandsOnTheWireWithTheirWaits)
{
    struct Case {
        std::vector<QByteArray> Settings;
        Wire Expected;
        std::vector<double> MinimumGaps; // ms after each command but the last
    };
    const Case cases[] = {
        {{}, {"", "VERS", "ANAL", "STAT", "STAT", "TEMP"}, {100, 100, 50, 0, 0}},
        {{"IO=1"}, {"", "VERS", "DIGI", "SWOF", "STAT", "STAT", "TEMP"}, {100, 100, 50, 50, 0, 0}},
    };
    for (const Case& c : cases) {
        StartSimulator();
        WriteSettings(c.Settings);
        Start();
        Online();
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        ASSERT_EQ(Sent(), c.Expected);
        for (size_t i = 0; i < c.MinimumGaps.size(); ++i)
            EXPECT_GE(GapAfter(i), c.MinimumGaps[i] - StampSlackMs) << "after command " << i;
        EXPECT_TRUE(Form->Logger().OnLine());
        EXPECT_EQ(Form->BOnline->text(), QString("オフライン"));
        EXPECT_TRUE(Form->BGetTemp->isEnabled());
        EXPECT_FALSE(Form->COM_NO->isEnabled());
        EXPECT_TRUE(Form->Timer1->Enabled());
        EXPECT_EQ(Form->VornVer->text(), QString("VORN-TM 1 FW 1.08"));
        EXPECT_EQ(Form->VornSTATUS->text(), QString(c.Settings.empty() ? "ANAL,OFF" : "DIGI,OFF"));
        EXPECT_TRUE(Log().contains("# Vorn meter Version0.05 with VORN-TM 1 FW 1.08\r\n")) << Log().constData();
        Form.reset();
        Sim.reset();
    }
}

TEST_F(MainWindowTest, GoingOfflineSendsNothingAndEmptiesTheDeviceFields)
{
    StartSimulator();
    WriteSettings({});
    Start();
    Online();
    const size_t sentBytes = Sim->ReceivedBytes().size();
    Online(); // the button toggles: offline now
    EXPECT_FALSE(Form->Logger().OnLine());
    EXPECT_FALSE(Form->Logger().RS232.FOpened);
    EXPECT_FALSE(Form->Timer1->Enabled());
    EXPECT_EQ(Form->BOnline->text(), QString("オンライン"));
    EXPECT_TRUE(Form->VornVer->text().isEmpty());
    EXPECT_TRUE(Form->VornSTATUS->text().isEmpty());
    EXPECT_EQ(Sim->ReceivedBytes().size(), sentBytes);
    // and online again: the version is read anew
    Online();
    EXPECT_TRUE(Form->Logger().OnLine());
    const Wire sent = Sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "VERS"), 2);
}

TEST_F(MainWindowTest, AnInstrumentAnsweringTheLoneCRHasItsAnswerDiscarded)
{
    TSimOptions options;
    options.AnswerLoneCR = true;
    options.Model = 2;
    StartSimulator(options);
    Sim->SendUnsolicited("noise waiting before going online\r\n");
    WriteSettings({});
    Start();
    Online();
    EXPECT_EQ(Form->VornVer->text(), QString("VORN-TM 2 FW 1.08"));
    EXPECT_EQ(Form->Logger().DeviceType(), 2);
    EXPECT_EQ(Form->CBAorD->text(), QString("CH3を出力端子にする"));
    EXPECT_TRUE(Settings().contains("VornVer=2\r\n"));
}

TEST_F(MainWindowTest, FailuresToGoOnlineLeaveTheProgramOfflineAndReady)
{
    struct Case {
        const char* Name;
        bool Silent;
        bool Busy;
        const char* Reason; // in the status line's tool tip
    };
    for (const Case& c :
         {Case{"silent instrument", true, false, "装置が応答しません"}, Case{"port in use", false, true, "使用中"},
          Case{"no device", false, false, "vornmeter-ports --list"}}) {
        SCOPED_TRACE(c.Name);
        TSimOptions options;
        options.Silent = c.Silent;
        if (c.Silent || c.Busy)
            StartSimulator(options);
        WriteSettings({});
        TRS232 other;
        if (c.Busy) {
            other.SetPortMap([&](const QByteArray&) { return QByteArray::fromStdString(Sim->SlavePath()); });
            other.Setup("COM1", 9600);
            ASSERT_TRUE(other.Open());
        }
        Start();
        Online();
        EXPECT_TRUE(Errors.isEmpty());
        EXPECT_FALSE(Form->Logger().OnLine());
        EXPECT_FALSE(Form->Logger().RS232.FOpened) << "the port is closed again";
        EXPECT_EQ(Form->StatusText(), QString("オンラインに失敗しました。"));
        EXPECT_TRUE(Form->StatusBar1->toolTip().contains(QString::fromUtf8(c.Reason)))
            << Form->StatusBar1->toolTip().toStdString();
        EXPECT_FALSE(Form->Timer1->Enabled());
        EXPECT_TRUE(Form->COM_NO->isEnabled());
        if (c.Silent) {
            EXPECT_EQ(Sent(), (Wire{"", "VERS"})) << "nothing more is sent";
        }
        Form.reset();
        Sim.reset();
    }
}

TEST_F(MainWindowTest, AShortVersionReplyKeepsTheModelAdoptedSoFar)
{
    TSimOptions options;
    options.VersionLine = "VORN";
    StartSimulator(options);
    WriteSettings({"VornVer=2"});
    Start();
    Online();
    EXPECT_TRUE(Form->Logger().OnLine());
    EXPECT_EQ(Form->Logger().DeviceType(), 2);
    EXPECT_EQ(Form->VornVer->text(), QString("VORN"));
}

TEST_F(MainWindowTest, RepliesLongerThanTheirFieldsAreShownFromTheirStart)
{
    TSimOptions options;
    options.VersionLine = "VORN-TM 1 FW 1.08 build 2026-12-01 serial 00042 calibrated";
    StartSimulator(options);
    Sim->SetStatusLine("DIGI,OFF,RELAY-A,HOLD,RANGE-HIGH,FILTER-4");
    WriteSettings({"IO=1"});
    Start();
    Online();
    ASSERT_TRUE(Form->Logger().OnLine());
    EXPECT_EQ(Form->VornVer->text(), QString::fromStdString(options.VersionLine));
    EXPECT_EQ(Form->VornVer->cursorPosition(), 0);
    EXPECT_EQ(Form->VornSTATUS->text(), QString("DIGI,OFF,RELAY-A,HOLD,RANGE-HIGH,FILTER-4"));
    EXPECT_EQ(Form->VornSTATUS->cursorPosition(), 0);
}

TEST_F(MainWindowTest, ASettingsWriteRefusedWhileTheModelIsAdoptedClosesThePortForTheNextTry)
{
    TSimOptions options;
    options.Model = 2;
    StartSimulator(options);
    WriteSettings({});
    Start();
    // The settings file becomes read-only (it still maps COM1 to the instrument).
    TReadOnly readOnly;
    if (const std::string why = readOnly.Make(SettingsPath()); !why.empty())
        GTEST_SKIP() << why;
    Online();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_FALSE(Form->Logger().OnLine());
    EXPECT_FALSE(Form->Logger().RS232.FOpened);
    EXPECT_EQ(Form->VornVer->text(), QString("Vorn version")) << "no sign of a connection";
    readOnly.Undo();
    Online();
    EXPECT_TRUE(Form->Logger().OnLine()) << Form->StatusText().toStdString();
    EXPECT_EQ(Errors.size(), 1);
}

TEST_F(MainWindowTest, ASettingsWriteRefusedBeforeTheFirstMeasurementStillStartsTheTimer)
{
    struct Case {
        const char* Name;
        QByteArray Setting;
        const char* StatusLine; // "" for the instrument's own
    };
    // The output mode's store of the output channel's export flag; the status mirror's store of SW.
    for (const Case& c : {Case{"output mode", "IO=1", ""}, Case{"status mirror", "IO=0", "ANAL,ON"}}) {
        SCOPED_TRACE(c.Name);
        StartSimulator();
        if (*c.StatusLine)
            Sim->SetStatusLine(c.StatusLine);
        WriteSettings({c.Setting});
        Start();
        TReadOnly readOnly;
        if (const std::string why = readOnly.Make(SettingsPath()); !why.empty())
            GTEST_SKIP() << why;
        Online();
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Form->Logger().OnLine());
        EXPECT_TRUE(Form->Timer1->Enabled());
        EXPECT_TRUE(Form->BGetTemp->isEnabled());
        EXPECT_FALSE(Form->COM_NO->isEnabled());
        Errors.clear();
        readOnly.Undo();
        Form.reset();
        Sim.reset();
    }
}

TEST(OnlineFailure, ARefusedOpenGivesTheReasonTheSystemsTextAndAdviceForTheChosenPort)
{
    struct Case {
        const char* Port;
        int Error;
        const char* Starts; // the reason in the window's language, then the system's text
        const char* Advice; // "" for none
    };
    const Case cases[] = {
        {"COM2", ENOENT, "COM2 (/dev/ttyX): 装置がありません (", "vornmeter-ports --set COM2 <装置>"},
        {"COM7", ENODEV, "COM7 (/dev/ttyX): 装置がありません (", "vornmeter-ports --set COM7 <装置>"},
        {"COM1", EACCES, "COM1 (/dev/ttyX): シリアル装置を使う権限がありません (", "dialout"},
        {"COM3", EBUSY, "COM3 (/dev/ttyX): ほかのプログラムがこのポートを使用中です (", ""},
        {"COM2", EIO, "COM2 (/dev/ttyX): ポートを開けません (", ""},
    };
    for (const Case& c : cases) {
        const QString text = OnlineFailureText(TOnlineFailure::OpenRefused, c.Port, "/dev/ttyX", c.Error);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.Starts)));
        EXPECT_TRUE(text.contains(QString(" (") + strerror(c.Error) + ")。"));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.Advice)));
        EXPECT_FALSE(text.contains(c.Port == QByteArray("COM1") ? "--set COM2" : "--set COM1"));
    }
}
