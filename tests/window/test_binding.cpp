// The window as a view of its logger: what the logger says shows in the controls, and what the
// user does in a control reaches the logger and the settings file.
#include "data/IniFile.h"
#include "support/MainWindowFixture.h"
#include "support/WaitUntil.h"
#include "support/WidgetTestSupport.h"
#include "widgets/Controls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

TEST_F(MainWindowTest, TheLoggersSignalsShowInTheControls)
{
    StartSimulator();
    WriteSettings({"IO=1"});
    Start();
    TLogger& logger = Form->Logger();

    logger.SetStatusText("状態の表示");
    logger.SetStatusTip("その詳細");
    EXPECT_EQ(Form->StatusText(), QString("状態の表示"));
    EXPECT_EQ(Form->StatusBar1->toolTip(), QString("その詳細"));

    // Online: the button, the enabled states, the version and status lines follow the logger.
    Online();
    ASSERT_TRUE(logger.OnLine());
    EXPECT_EQ(Form->BOnline->text(), QString("オフライン"));
    EXPECT_TRUE(Form->BGetTemp->isEnabled());
    EXPECT_FALSE(Form->COM_NO->isEnabled());
    EXPECT_EQ(Form->VornVer->text(), logger.VersionLine());
    EXPECT_FALSE(Form->VornVer->text().isEmpty());
    EXPECT_EQ(Form->VornSTATUS->text(), logger.StatusLine());

    // The instrument's switch, changed behind the logger's back, shows in the box after a status.
    Sim->SetStatusLine("DIGITAL ON");
    logger.GetStatus();
    EXPECT_TRUE(logger.OutputSwitch());
    EXPECT_TRUE(Form->CBONOFF->Checked());

    logger.Press();
    EXPECT_EQ(Form->BOnline->text(), QString("オンライン"));
    EXPECT_FALSE(Form->BGetTemp->isEnabled());
    EXPECT_TRUE(Form->VornVer->text().isEmpty());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(MainWindowTest, TheUsersChangesReachTheLoggerAndTheSettingsFile)
{
    struct Case {
        const char* What;
        std::function<void(TForm1&)> Act;            // as the user does it
        std::function<bool(const TLogger&)> InForce; // the logger's working value
        QByteArray Stored;                           // the settings line it leaves
    };
    const Case cases[] = {
        {"the interval typed",
         [](TForm1& f) {
             f.TimeSP->Editor()->clear();
             TypeText(f.TimeSP->Editor(), "12");
         },
         [](const TLogger& l) { return l.Interval() == 12; }, "Interval=12"},
        {"Run ticked", [](TForm1& f) { ClickAt(f.CBRun); }, [](const TLogger& l) { return l.RunAtStart(); }, "Run=1"},
        {"the output mode ticked", [](TForm1& f) { ClickAt(f.CBAorD); },
         [](const TLogger& l) { return l.OutputMode(); }, "IO=1"},
        {"automatic switching ticked", [](TForm1& f) { ClickAt(f.CBAutoONOFF); },
         [](const TLogger& l) { return l.AutoSwitch(); }, "Auto=1"},
        {"the upper threshold typed and left",
         [](TForm1& f) {
             f.SETemp1->Editor()->clear();
             TypeText(f.SETemp1->Editor(), "33");
             FocusOut(f.SETemp1->Editor());
         },
         [](const TLogger& l) { return l.Temp1() == 33; }, "Temp1=33"},
        {"the lower threshold's action chosen",
         [](TForm1& f) {
             f.CBTemp2->SetItemIndex(1);
             f.CBTemp2->activated(1);
         },
         [](const TLogger& l) { return l.Temp2Action() == 1; }, "Temp2sw=1"},
        {"another port typed",
         [](TForm1& f) {
             f.COM_NO->lineEdit()->clear();
             TypeText(f.COM_NO->lineEdit(), "COM3");
         },
         [](const TLogger& l) { return l.Port() == "COM3"; }, "COM=COM3"},
    };
    WriteSettings({});
    Start();
    Form->show();
    Form->BOpView->SetDown(true);
    Form->UpdateOptionView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Act(*Form);
        EXPECT_TRUE(c.InForce(Form->Logger()));
        EXPECT_TRUE(Settings().contains(c.Stored + "\r\n")) << Settings().constData();
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}
