// Start-up: what the window shows and exactly which settings it writes.
#include "logger/LongTimer.h"
#include "support/MainWindowFixture.h"
#include "widgets/Controls.h"
#include "window/TrayResidence.h"

#include <QLineEdit>
#include <QPushButton>

TEST_F(MainWindowTest, FirstStartWritesOnlyIntervalAndModel)
{
    Start();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(Settings(), "[Vorn meter]\r\nInterval=10\r\nVornVer=1\r\n");
    EXPECT_EQ(Form->windowTitle(), QString("Vorn meter [0.05]"));
    EXPECT_EQ(Form->StatusText(), QString("Vorn meter Version0.05"));
    EXPECT_FALSE(Form->Logger().OnLine());
    EXPECT_FALSE(Form->StartHidden());
    EXPECT_EQ(Form->TimeSP->Text(), QString("10"));
    EXPECT_EQ(Form->COM_NO->Text(), QString("COM1"));
    for (TCheckBox* box : {Form->CBRun, Form->CBAorD, Form->CBONOFF, Form->CBAutoONOFF})
        EXPECT_FALSE(box->Checked()) << box->objectName().toStdString();
    EXPECT_EQ(Form->SETemp1->Value(), 20);
    EXPECT_EQ(Form->SETemp2->Value(), 10);
    EXPECT_EQ(Form->CBTemp1->Text(), QString("ON"));
    EXPECT_EQ(Form->CBTemp2->Text(), QString("OFF"));
    EXPECT_FALSE(Form->BGetTemp->isEnabled());
    EXPECT_TRUE(Form->COM_NO->isEnabled());
    EXPECT_FALSE(Form->CBONOFF->isEnabled());
    EXPECT_FALSE(Form->SETemp1->isEnabled());
    EXPECT_FALSE(Form->Timer1->Enabled());
    EXPECT_EQ(Form->Timer1->Interval(), 600000);
    EXPECT_EQ(LogFileName, Dir.filePath("vorn" + QDate::currentDate().toString("yyMMdd") + ".csv"));
    EXPECT_TRUE(Form->Tray()->IconAdded());
    EXPECT_EQ(Form->Tray()->ToolTip(), QString("Vorn meter\nオフライン")) << "the first line names the program";
    Form->close();
    EXPECT_FALSE(Form->Tray()->IconAdded()) << "the close query removes the icon";
}

TEST_F(MainWindowTest, StartWithEveryOptionOnRewritesWhatItReadsInOrder)
{
    // COM1 leads nowhere, so going online at start fails; the window still starts hidden.
    WriteSettings({"Interval=5", "COM=COM1", "Run=1", "OptinView=1", "VornVer=2", "SW=1", "IO=1", "Auto=1", "Temp1=150",
                   "Temp2=-3", "Temp1sw=1", "Temp2sw=7", "CH3=1", "CH4=1", "CH1=1"});
    Start();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(Settings(), "[Vorn meter]\r\nInterval=5\r\nCOM=COM1\r\nRun=1\r\nOptinView=1\r\nVornVer=2\r\nSW=1\r\n"
                          "IO=1\r\nAuto=1\r\nTemp1=150\r\nTemp2=-3\r\nTemp1sw=1\r\nTemp2sw=7\r\nCH3=0\r\nCH4=0\r\n"
                          "CH1=1\r\n[Ports]\r\nCOM1=/nonexistent/tty\r\n");
    EXPECT_TRUE(Form->StartHidden());
    // Unattended: the failure is waited out (online in the window's terms, the port closed).
    EXPECT_TRUE(Form->Logger().OnLine());
    EXPECT_FALSE(Form->Logger().RS232.FOpened);
    EXPECT_EQ(Form->StatusText(), QString("COM1 接続失敗・機器待ち"));
    EXPECT_EQ(Form->CBAorD->text(), QString("CH3を出力端子にする"));
    EXPECT_TRUE(Form->CBONOFF->isEnabled());
    EXPECT_TRUE(Form->SETemp1->isEnabled());
    EXPECT_EQ(Form->SETemp1->Value(), 100);
    EXPECT_EQ(Form->SETemp2->Value(), 0);
    EXPECT_EQ(Form->CBTemp1->ItemIndex(), 1);
    EXPECT_EQ(Form->CBTemp2->ItemIndex(), -1);
    EXPECT_TRUE(Form->Logger().ExportCH[1].Enabled);
    EXPECT_FALSE(Form->Logger().ExportCH[3].Enabled);
    EXPECT_FALSE(Form->Logger().ExportCH[4].Enabled);
    EXPECT_EQ(Form->BOpView->text(), QString("<<"));
}

TEST_F(MainWindowTest, OutputSwitchWithoutOutputModeStaysTickedButDisabled)
{
    WriteSettings({"SW=1", "IO=0", "Interval=0"});
    Start();
    EXPECT_TRUE(Form->CBONOFF->Checked());
    EXPECT_FALSE(Form->CBONOFF->isEnabled());
    EXPECT_EQ(Form->TimeSP->Text(), QString("1")) << "an interval of 0 or less shows 1";
    EXPECT_EQ(Settings(),
              "[Vorn meter]\r\nSW=1\r\nIO=0\r\nInterval=0\r\nVornVer=1\r\n[Ports]\r\nCOM1=/nonexistent/tty\r\n");
}

TEST_F(MainWindowTest, AnUnwritableSettingsFileStopsStartUpWithOneErrorAndShowsTheWindow)
{
    // The settings file's name is taken by a folder: no write can succeed.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("vornmeter.ini"));
    Start();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(Errors[0], SettingsPath() + " に書き込めません");
    EXPECT_FALSE(Form->StartHidden());
    EXPECT_EQ(Form->TimeSP->Text(), QString("10")) << "the control keeps the new value";
}
