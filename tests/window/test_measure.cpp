// Measurements: log, status line, export files, automatic switching on the wire, and failures.
#include "device/Delay.h"
#include "logger/LogSync.h"
#include "logger/LongTimer.h"
#include "support/LocaleScope.h"
#include "support/MainWindowFixture.h"
#include "support/ReadOnlyFile.h"
#include "widgets/Controls.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTimer>

using Wire = std::vector<std::string>;

namespace {

// Export settings of channels 1 to 4 into files of the test folder.
std::vector<QByteArray> ExportAllChannels(const QTemporaryDir& dir)
{
    std::vector<QByteArray> lines;
    for (int n = 1; n <= 4; ++n) {
        const QByteArray ch = "CH" + QByteArray::number(n);
        lines.push_back(ch + "=1");
        lines.push_back(ch + "FileName=" + dir.filePath(QString("ch%1.txt").arg(n)).toUtf8());
    }
    return lines;
}

} // namespace

TEST_F(MainWindowTest, AMeasurementIsLoggedShownAndExported)
{
    StartSimulator();
    WriteSettings(ExportAllChannels(Dir));
    Start();
    Online();
    Sim->ScriptTemperatureLines({"23.5,24.0,22.1,25.3"});
    Sim->ClearReceived();
    MeasureNow();
    EXPECT_EQ(Sent(), (Wire{"TEMP"}));
    EXPECT_TRUE(
        QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] 23\.5,24\.0,22\.1,25\.3$)").match(Form->StatusText()).hasMatch())
        << Form->StatusText().toStdString();
    EXPECT_TRUE(QRegularExpression(R"(\r\n\d{4}/\d\d/\d\d \d\d:\d\d:\d\d,23\.5,24\.0,22\.1,25\.3\r\n$)")
                    .match(QString::fromUtf8(Log()))
                    .hasMatch())
        << Log().constData();
    EXPECT_EQ(ReadWholeFile(Path("ch2.txt")), QByteArray("現在の気温24.0℃\r\n"));
    EXPECT_EQ(ReadWholeFile(Path("ch4.txt")), QByteArray("現在の気温25.3℃\r\n"));
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(MainWindowTest, AutomaticSwitchingSendsWhatTheThresholdsChoose)
{
    struct Case {
        std::string Reply;
        int S1, S2;
        Wire Expected;
    };
    // Thresholds 20 (upper) and 10 (lower); after the switch command the status is read.
    const Case cases[] = {
        {"1,2,25.0", 0, 1, {"TEMP", "SWON", "STAT"}},
        {"1,2,15.0", 0, 1, {"TEMP", "STAT"}}, // nothing sent, the status still read
        {"1,2,5", 0, 1, {"TEMP", "SWOF", "STAT"}},
        {"15", 0, 0, {"TEMP", "SWOF", "STAT"}},
        {"20.0", 1, 0, {"TEMP", "SWOF", "STAT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        StartSimulator();
        WriteSettings({"IO=1", "Auto=1", "Temp1sw=" + QByteArray::number(c.S1), "Temp2sw=" + QByteArray::number(c.S2)});
        Start();
        Online();
        Sim->ScriptTemperatureLines({c.Reply});
        Sim->ClearReceived();
        MeasureNow();
        Wire wire = Sent();
        // An instrument that switched reports it, and the box follows with one more application.
        if (wire.size() > 3 && wire[3] == "DIGI")
            wire.resize(3);
        EXPECT_EQ(wire, c.Expected);
        const auto commands = Sim->Commands();
        EXPECT_GE(GapAfter(c.Expected.size() - 2), 50 - StampSlackMs) << "50 ms before the status query";
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        Form.reset();
        Sim.reset();
    }
}

TEST_F(MainWindowTest, TheStatusMirrorFollowsAnHonestInstrumentAndIsBoundedForALiar)
{
    // Honest: the box is ticked online while the instrument is off; it reports ON after SWON.
    StartSimulator();
    WriteSettings({"IO=1"});
    Start();
    Online();
    Sim->ClearReceived();
    Form->CBONOFF->click();
    EXPECT_EQ(Sent(), (Wire{"DIGI", "SWON", "STAT"}));
    EXPECT_TRUE(Form->CBONOFF->Checked());
    EXPECT_TRUE(Settings().contains("SW=1\r\n"));
    EXPECT_EQ(Form->VornSTATUS->text(), QString("DIGI,ON"));

    // The instrument turns itself off: the next status read makes the box follow, with exactly one
    // further application.
    Sim->SetStatusLine("DIGI,OFF");
    Sim->ClearReceived();
    RunGuarded([this] { Form->Logger().GetStatus(); });
    Sim->ClearStatusLine();
    EXPECT_EQ(Sent(), (Wire{"STAT", "DIGI", "SWOF", "STAT"}));
    EXPECT_FALSE(Form->CBONOFF->Checked());
    EXPECT_TRUE(Settings().contains("SW=0\r\n"));
    Form.reset();
    Sim.reset();

    // A liar contradicts every command: one further application, then the chain stops.
    TSimOptions liar;
    liar.ContradictStatus = true;
    StartSimulator(liar);
    WriteSettings({"IO=1"});
    Start();
    Online();
    Sim->ClearReceived();
    Form->CBONOFF->click();
    EXPECT_EQ(Sent(), (Wire{"DIGI", "SWON", "STAT", "DIGI", "SWOF", "STAT"}));
    // What is stored is the switch in force, as the box shows it: the next start applies the same.
    EXPECT_FALSE(Form->CBONOFF->Checked());
    EXPECT_FALSE(Form->Logger().OutputSwitch());
    EXPECT_TRUE(Settings().contains("SW=0\r\n")) << Settings().constData();
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(MainWindowTest, AReplyThatIsNoNumberIsReportedOnceAndKeepsWhatWasWritten)
{
    StartSimulator();
    WriteSettings({"IO=1", "Auto=1", "CH1=1", "CH1FileName=" + Path("ch1.txt").toUtf8()});
    WriteWholeFile(Path("ch1.txt"), "old\r\n");
    Sim->ScriptTemperatureLines({"21.5,oops"});
    Start();
    Online();
    // The first measurement failed inside the online command: reported, yet the logger runs.
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors[0], QString("'oops' は浮動小数点数ではありません"));
    EXPECT_TRUE(Form->Logger().OnLine());
    EXPECT_TRUE(Form->Timer1->Enabled());
    EXPECT_TRUE(Form->BGetTemp->isEnabled());
    EXPECT_TRUE(Log().endsWith(",21.5,oops\r\n")) << Log().constData();
    EXPECT_EQ(ReadWholeFile(Path("ch1.txt")), "old\r\n") << "no export after the error";
    EXPECT_EQ(Sent().back(), "TEMP") << "no switch command, no status query";

    // An empty reply ends a switching measurement the same way, with the empty text.
    Sim->ScriptTemperatureLines({"21.5,"});
    RunGuarded([this] { Form->Logger().GetTemp(); });
    Settle();
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_EQ(Errors[1], QString("'' は浮動小数点数ではありません"));
}

TEST_F(MainWindowTest, AnExportFileThatCannotBeWrittenIsReportedAndTheTimerRuns)
{
    StartSimulator();
    WriteSettings({"CH1=1", "CH1FileName=" + Path("missing/ch1.txt").toUtf8(), "CH2=1",
                   "CH2FileName=" + Path("ch2.txt").toUtf8()});
    Start();
    Online();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors[0], QString("フォルダーが見つかりません\nCH1 のファイル: ") + Path("missing/ch1.txt"));
    EXPECT_TRUE(Form->Timer1->Enabled());
    EXPECT_FALSE(QFile::exists(Path("ch2.txt"))) << "channels after the failing one are skipped";
    EXPECT_TRUE(Log().contains(",")) << "the log line is already written";
}

TEST_F(MainWindowTest, OnlyOneErrorBoxIsOpenAtATime)
{
    // A real (modal) presenter stand-in: while it is "open", a timer tick fails again.
    StartSimulator();
    WriteSettings({"IO=1", "Auto=1"});
    Start();
    Online();
    Sim->ScriptTemperatureLines({"x", "y", "z"});
    int shown = 0;
    SetErrorPresenter([&](const QString&) {
        ++shown;
        // A tick while the box is open, and the box's own loop handling events until that
        // measurement has ended (its line synced, its reply failing again).
        RunGuarded([this] { Form->Logger().Timer1Timer(); });
        Settle();
    });
    RunGuarded([this] { Form->Logger().Timer1Timer(); });
    Settle();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(ErrorBoxOpen());
}

TEST_F(MainWindowTest, AMeasurementDueDuringAWaitRunsRightAfterTheRunningExchange)
{
    StartSimulator();
    WriteSettings({"IO=1"});
    Start();
    Online();
    Sim->ClearReceived();
    // While the output mode is applied (DIGI, 50 ms, SWON, 50 ms, STAT), two ticks fall due.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks <= 2)
            RunGuarded([this] { Form->Logger().Timer1Timer(); });
    });
    tick.start(20);
    Form->CBONOFF->click();
    tick.stop();
    Delay(20); // the pending measurement runs once the exchange has ended
    EXPECT_EQ(Sent(), (Wire{"DIGI", "SWON", "STAT", "TEMP"}));
}

TEST_F(MainWindowTest, TheMeasureButtonRestartsTheCountdown)
{
    StartSimulator();
    WriteSettings({"Interval=1"});
    Start();
    Online();
    Form->Timer1->SetMaxStepForTest(20);
    EXPECT_EQ(Form->Timer1->Interval(), 60000);
    MeasureNow();
    EXPECT_TRUE(Form->Timer1->Enabled());
    // Every interval of the field's range is kept exactly, in 64 bits.
    Form->TimeSP->SetText("999999999");
    EXPECT_EQ(Form->Timer1->Interval(), 59999999940000LL);
    EXPECT_TRUE(Settings().contains("Interval=999999999\r\n"));
    Form->TimeSP->SetText("0");
    EXPECT_EQ(Form->Timer1->Interval(), 0) << "0 stops the timer";
    Form->TimeSP->SetText("");
    RunGuarded([this] { Form->TimeSP->Leave(); });
    EXPECT_EQ(Form->TimeSP->Text(), QString("1"));
    EXPECT_TRUE(Settings().contains("Interval=1\r\n"));
    // A text beyond 32 bits reads as the minimum; leaving the field shows that interval in force.
    for (const char* typed : {"99999999999", "2.5"}) {
        Form->TimeSP->SetText("5");
        Form->TimeSP->SetText(typed);
        EXPECT_EQ(Form->Timer1->Interval(), 60000) << typed;
        RunGuarded([this] { Form->TimeSP->Leave(); });
        EXPECT_EQ(Form->TimeSP->Text(), QString("1")) << typed;
        EXPECT_TRUE(Settings().contains("Interval=1\r\n")) << typed;
    }
}

TEST_F(MainWindowTest, ThresholdsAreCutClampedStoredAndReadBack)
{
    Start();
    Form->SETemp1->SetText("25.9");
    RunGuarded([this] { Form->SETemp1->Leave(); });
    EXPECT_EQ(Form->SETemp1->Text(), QString("25"));
    Form->SETemp2->SetText("-3.5");
    RunGuarded([this] { Form->SETemp2->Leave(); });
    EXPECT_EQ(Form->SETemp2->Text(), QString("0"));
    Form->SETemp1->SetText("150");
    RunGuarded([this] { Form->SETemp1->Leave(); });
    EXPECT_EQ(Form->SETemp1->Text(), QString("100"));
    EXPECT_TRUE(Settings().contains("Temp1=100\r\nTemp2=0\r\n")) << Settings().constData();
    Form->SETemp1->SetText("abc");
    RunGuarded([this] { Form->SETemp1->Leave(); });
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors[0], QString("'abc' は浮動小数点数ではありません"));
    EXPECT_EQ(Form->SETemp1->Text(), QString("abc")) << "the typed text stays";
    EXPECT_EQ(Form->SETemp1->Value(), 0);
    // A group separator is no number either, in a locale that has one.
    {
        const TLocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
        Form->SETemp2->SetText("1,000");
        RunGuarded([this] { Form->SETemp2->Leave(); });
    }
    ASSERT_EQ(Errors.size(), 2);
    EXPECT_EQ(Errors[1], QString("'1,000' は浮動小数点数ではありません"));
}

TEST_F(MainWindowTest, WindowCommandsStoreTheirSettings)
{
    Start();
    // Typing COM3 stores every partial text.
    Form->COM_NO->lineEdit()->clear();
    for (const char* typed : {"C", "CO", "COM", "COM3"}) {
        Form->COM_NO->lineEdit()->setText(typed);
        emit Form->COM_NO->lineEdit()->textEdited(typed);
        EXPECT_TRUE(Settings().contains(QByteArray("COM=") + typed + "\r\n"));
    }
    Form->BOpView->click();
    EXPECT_EQ(Form->BOpView->text(), QString("<<"));
    EXPECT_EQ(Form->width(), 330);
    EXPECT_TRUE(Settings().contains("OptinView=1\r\n"));
    Form->BOpView->click();
    EXPECT_EQ(Form->width(), 165);
    EXPECT_TRUE(Settings().contains("OptinView=0\r\n"));
    Form->CBRun->click();
    EXPECT_TRUE(Settings().contains("Run=1\r\n"));
    // An action box whose typed text is no item has no selection in force, stored as -1; the
    // item's own text selects it again.
    for (TComboBox* box : {Form->CBTemp1, Form->CBTemp2}) {
        const QByteArray key = box == Form->CBTemp1 ? "Temp1sw=" : "Temp2sw=";
        for (const char* typed : {"O", "ON", "ONN"}) {
            box->lineEdit()->setText(typed);
            emit box->lineEdit()->textEdited(typed);
        }
        EXPECT_EQ(box->ItemIndex(), -1);
        EXPECT_TRUE(Settings().contains(key + "-1\r\n")) << Settings().constData();
        box->lineEdit()->setText("ON");
        emit box->lineEdit()->textEdited("ON");
        EXPECT_EQ(box->ItemIndex(), 0);
        EXPECT_TRUE(Settings().contains(key + "0\r\n")) << Settings().constData();
    }

    Form->ViewLOGFILE1->trigger();
    EXPECT_EQ(Form->StatusText(), QString("ログを表示しました"));
    EXPECT_EQ(OpenedDocuments, QStringList{LogFileName});
    Form->About1->trigger();
    EXPECT_EQ(Form->StatusText(), QString("Vorn meter version 0.05"));
}

TEST_F(MainWindowTest, ClicksDuringAnExchangesWaitAreNotUndoneAndGoingOfflineStopsTheTimer)
{
    // The user ticks ON/OFF while a measurement waits for its status query: the reply still
    // reports OFF, yet the box and SW keep the user's choice, which the device then receives.
    StartSimulator();
    WriteSettings({"IO=1", "Auto=1", "Temp1sw=0", "Temp2sw=1"});
    // Between the thresholds with different actions: nothing is sent, the output stays off.
    Sim->ScriptTemperatureLines({"15.0", "15.0"});
    Start();
    Online();
    ASSERT_FALSE(Form->CBONOFF->Checked());
    Sim->ClearReceived();
    QTimer click;
    QObject::connect(&click, &QTimer::timeout, [&] {
        if (Sent() == Wire{"TEMP"}) {
            click.stop();
            Form->CBONOFF->click();
        }
    });
    click.start(2);
    MeasureNow();
    Delay(20);
    EXPECT_EQ(Sent(), (Wire{"TEMP", "STAT", "DIGI", "SWON", "STAT"}));
    EXPECT_TRUE(Form->CBONOFF->Checked());
    EXPECT_TRUE(Settings().contains("SW=1\r\n"));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    Form.reset();
    Sim.reset();

    // Going offline in a wait of the online command itself: the command ends without a timer.
    StartSimulator();
    WriteSettings({"IO=1"});
    Start();
    QTimer offline;
    QObject::connect(&offline, &QTimer::timeout, [&] {
        if (!Sent().empty() && Sent().back() == "DIGI") {
            offline.stop();
            Form->BOnline->click();
        }
    });
    offline.start(2);
    Online();
    EXPECT_FALSE(Form->Logger().OnLine());
    EXPECT_FALSE(Form->Logger().RS232.FOpened);
    EXPECT_FALSE(Form->Timer1->Enabled());
    EXPECT_TRUE(Form->COM_NO->isEnabled());
}

TEST_F(MainWindowTest, AFailingPendingOutputChangeKeepsThePendingMeasurementAndCommand)
{
    // During a measurement's wait the user ticks ON/OFF, a tick falls due and About is asked for;
    // then the settings file turns read-only, so the pending output change fails at its first
    // store. The measurement and About still follow it.
    StartSimulator();
    WriteSettings({"IO=1", "Auto=1", "Temp1sw=0", "Temp2sw=1"});
    Sim->ScriptTemperatureLines({"15.0", "15.0", "15.0"});
    Start();
    Online();
    Sim->ClearReceived();
    TReadOnly readOnly;
    std::string whyNot;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (Sent() != Wire{"TEMP"})
            return;
        during.stop();
        Form->CBONOFF->click();
        whyNot = readOnly.Make(SettingsPath());
        RunGuarded([this] { Form->Logger().Timer1Timer(); });
        Form->About1->trigger();
    });
    during.start(2);
    MeasureNow();
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    // The pending work runs once the measurement has ended, About once that has ended.
    for (int i = 0; i < 250 && Form->StatusText() != QString("Vorn meter version 0.05"); ++i)
        Delay(20);
    // Two refused stores, each its own event's: the pending output change's, and the switch that
    // follows the instrument (which never got the change), stored as the pending measurement ends.
    ASSERT_EQ(Errors.size(), 2) << Errors.join('|').toStdString();
    EXPECT_TRUE(Errors[0].contains("vornmeter.ini")) << Errors[0].toStdString();
    EXPECT_EQ(Errors[1], Errors[0]);
    EXPECT_EQ(Sent(), (Wire{"TEMP", "STAT", "TEMP", "STAT"})) << "the pending measurement ran";
    EXPECT_EQ(Form->StatusText(), QString("Vorn meter version 0.05")) << "About ran after it";
}

TEST_F(MainWindowTest, AContextMenuHeldOpenDuringALinesSyncDoesNotHoldTheMeasurements)
{
    StartSimulator();
    WriteSettings({});
    Start();
    Online();
    ASSERT_TRUE(Form->Logger().OnLine());
    // The log's sync thread is kept busy, so the next measurement's line waits for its sync.
    QSemaphore syncHeld;
    SyncOffThreadThen(
        Form.get(), [&syncHeld] { return syncHeld.acquire(), 0; }, [](int) {});

    int measuredDuringMenu = 0;
    bool menuClosed = false;
    QMenu menu;
    menu.setObjectName(QStringLiteral("HeldMenu"));
    menu.addAction(QStringLiteral("Show"));
    QObject::connect(&Form->Logger(), &TLogger::Measured, &menu, [&] {
        if (!menu.isVisible())
            return;
        if (++measuredDuringMenu == 3)
            menu.close();
    });
    // Measured at once (its line then waits for the sync); the menu opens while it waits, and only
    // then is the sync let go. From then on a measurement falls due every 200 ms.
    QTimer::singleShot(0, Form.get(), [this] { RunGuarded([this] { Form->BGetTempClick(); }); });
    QTimer::singleShot(20, &menu, [&] {
        QTimer::singleShot(0, &menu, [&] {
            syncHeld.release();
            Form->Logger().Timer1()->SetInterval(200);
        });
        // A bound, not a measure: the menu closes itself after three measurements.
        QTimer::singleShot(20000, &menu, [&] { menu.close(); });
        menu.exec(QPoint(10, 10));
        menuClosed = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return menuClosed; }, 30000));
    EXPECT_EQ(measuredDuringMenu, 3) << "measurements went on while the menu was open";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}
