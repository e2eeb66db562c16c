// The "Export Text Data" command of the main window: the dialog filled from the export records,
// the channel boxes the device model and output mode leave usable, and what OK stores.
#include "data/IniFile.h"
#include "dialogs/ExportFileDataForm.h"
#include "dialogs/ExportRules.h"
#include "support/Files.h"
#include "support/MainWindowFixture.h"
#include "support/ReadOnlyFile.h"
#include "support/WidgetTestSupport.h"
#include "widgets/Controls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <variant>
#include <vector>

namespace {

using TAction = std::function<void(TExportFileDataForm&)>;

// One settings write: a key of section "Vorn meter" and its Boolean or string value.
struct TWrite {
    const char* Key;
    std::variant<bool, QByteArray> Value;
};

// The main window without an instrument, with the export dialog.
class ExportCommandTest : public MainWindowTest {
protected:
    TExportFileDataForm* Dialog = nullptr; // a child of Form

    // Starts the main window on a settings file holding these [Vorn meter] lines, and gives it
    // the export dialog, as the program's entry does.
    void Start(const QByteArray& lines = "Interval=10\r\n")
    {
        WriteWholeFile(SettingsPath(), "[Vorn meter]\r\n" + lines);
        MainWindowTest::Start();
        ASSERT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        Dialog = new TExportFileDataForm(Form.get());
        Form->ExportFileDataForm = Dialog;
    }

    // Runs the menu command; action runs while the dialog is open, and must close it.
    void Open(const TAction& action)
    {
        bool ran = false;
        QTimer::singleShot(0, Dialog, [&] {
            ran = true;
            EXPECT_TRUE(Dialog->isVisible());
            action(*Dialog);
            if (Dialog->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                Dialog->reject();
            }
        });
        RunGuarded([this] { Form->ExportTextData1Click(); });
        EXPECT_TRUE(ran);
    }

    // The settings file's bytes after the given writes on its current bytes, made by a settings
    // object of their own on a copy.
    QByteArray AfterWrites(const std::vector<TWrite>& writes) const
    {
        QTemporaryDir other;
        const QString copy = other.filePath("copy.ini");
        WriteWholeFile(copy, Settings());
        TIniFile ini(copy);
        for (const TWrite& write : writes) {
            if (const bool* on = std::get_if<bool>(&write.Value))
                ini.WriteBool("Vorn meter", write.Key, *on);
            else
                ini.WriteString("Vorn meter", write.Key, std::get<QByteArray>(write.Value));
        }
        return ReadWholeFile(copy);
    }
};

void PressOK(TExportFileDataForm& dialog)
{
    dialog.BitBtn1->click();
}

} // namespace

TEST(ExportRules, UsableChannelsByModelAndOutputMode)
{
    struct TCase {
        int Model;
        bool OutputMode;
        std::array<bool, 4> Usable;
    };
    const TCase cases[] = {
        {1, false, {true, true, true, true}},
        {1, true, {true, true, true, false}},
        {2, false, {true, true, true, false}},
        {2, true, {true, true, false, false}},
        // Models the program does not know behave like model 1.
        {0, true, {true, true, true, false}},
        {3, false, {true, true, true, true}},
        {-1, true, {true, true, true, false}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(UsableExportChannels(c.Model, c.OutputMode), c.Usable)
            << "model " << c.Model << ", output mode " << c.OutputMode;
}

TEST(ExportRules, EditedTextKeepsUntouchedBytesAndTakesTypedTextExactly)
{
    const QByteArray sjis("\x8c\xbb\x8d\xdd"); // "現在" in Shift-JIS: no valid UTF-8
    const QString shownSjis = QString::fromUtf8(sjis);
    struct TCase {
        QByteArray Stored;
        QString Filled;
        QString Current;
        QByteArray Expected;
    };
    const TCase cases[] = {
        {"CH1.txt", "CH1.txt", "CH1.txt", "CH1.txt"},
        {"CH1.txt", "CH1.txt", "ch1.txt", "ch1.txt"},
        {"CH1.txt", "CH1.txt", "CH1.txt ", "CH1.txt "},
        {"CH1.txt", "CH1.txt", "", ""},
        {"現在の気温", "現在の気温", "外の気温", "外の気温"},
        {sjis, shownSjis, shownSjis, sjis},
        {sjis, shownSjis, "現在", "現在"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(EditedText(c.Stored, c.Filled, c.Current), c.Expected) << c.Current.toStdString();
}

TEST_F(ExportCommandTest, OkStoresExactlyTheChangedFieldsChannelByChannel)
{
    struct TCase {
        const char* Name;
        TAction Edit;
        std::vector<TWrite> Writes;
    };
    const std::vector<TCase> cases = {
        {"nothing changed", [](TExportFileDataForm&) {}, {}},
        {"the same text typed again", [](TExportFileDataForm& d) { d.CommentA_CH[0]->setText("現在の気温"); }, {}},
        {"channel 2's text after the value",
         [](TExportFileDataForm& d) { d.CommentB_CH[1]->setText("度"); },
         {{"CH2MsgB", QByteArray("度")}}},
        {"channel 4's file name",
         [](TExportFileDataForm& d) { d.FileName_CH[3]->setText("/var/lib/temp/ch4.txt"); },
         {{"CH4FileName", QByteArray("/var/lib/temp/ch4.txt")}}},
        {"letter case and blanks count",
         [](TExportFileDataForm& d) {
             d.FileName_CH[0]->setText("ch1.txt");
             d.CommentA_CH[1]->setText(" 現在の気温");
         },
         {{"CH1FileName", QByteArray("ch1.txt")}, {"CH2MsgA", QByteArray(" 現在の気温")}}},
        {"several channels, stored in channel order whatever the order of the edits",
         [](TExportFileDataForm& d) {
             d.CommentA_CH[2]->setText("外の気温");
             d.CommentB_CH[0]->setText("度C");
             d.FileName_CH[0]->clear(); // a ticked channel without a file name is stored so
             d.CB_CH[0]->click();
             d.CB_CH[2]->click();
         },
         {{"CH1", true},
          {"CH1FileName", QByteArray()},
          {"CH1MsgB", QByteArray("度C")},
          {"CH3", true},
          {"CH3MsgA", QByteArray("外の気温")}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Start();
        const TExportChannels before = Form->Logger().ExportCH;
        const QByteArray expected = AfterWrites(c.Writes);
        Open([&](TExportFileDataForm& d) {
            c.Edit(d);
            PressOK(d);
        });
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        EXPECT_EQ(Settings(), expected);
        // The records took the same values; the settings read back into the same records.
        TExportChannels changed = before;
        for (const TWrite& write : c.Writes) {
            const QByteArray key = write.Key;
            TExportCHtype& record = changed[key.at(2) - '0'];
            if (const bool* on = std::get_if<bool>(&write.Value))
                record.Enabled = *on;
            else if (key.endsWith("FileName"))
                record.FileName = std::get<QByteArray>(write.Value);
            else if (key.endsWith("MsgA"))
                record.MsgA = std::get<QByteArray>(write.Value);
            else
                record.MsgB = std::get<QByteArray>(write.Value);
        }
        EXPECT_EQ(Form->Logger().ExportCH, changed);
        EXPECT_EQ(LoadExportChannels(TIniFile(SettingsPath())), changed);
        Form.reset();
    }
}

TEST_F(ExportCommandTest, EnterInAFieldPressesOk)
{
    Start();
    Open([](TExportFileDataForm& d) {
        d.CB_CH[1]->click();
        d.CommentA_CH[1]->setFocus();
        d.CommentA_CH[1]->setText("室温");
        PressKey(d.CommentA_CH[1], Qt::Key_Return);
    });
    EXPECT_EQ(Form->Logger().ExportCH[2].MsgA, QByteArray("室温"));
    EXPECT_TRUE(Form->Logger().ExportCH[2].Enabled);
}

TEST_F(ExportCommandTest, CancelEscAndTheTitleBarStoreNothing)
{
    struct TCase {
        const char* Name;
        TAction Close;
    };
    const TCase cases[] = {
        {"the cancel button", [](TExportFileDataForm& d) { d.BitBtn2->click(); }},
        {"Esc in a field", [](TExportFileDataForm& d) { PressKey(d.FileName_CH[0], Qt::Key_Escape); }},
        {"the title bar's close button", [](TExportFileDataForm& d) { d.close(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Start();
        const QByteArray settings = Settings();
        const TExportChannels records = Form->Logger().ExportCH;
        Open([&](TExportFileDataForm& d) {
            d.CB_CH[0]->click();
            d.FileName_CH[0]->setText("elsewhere.txt");
            d.CommentA_CH[1]->setText("室温");
            d.CommentB_CH[3]->setText("度");
            // A file chosen with "..." is dropped too.
            d.ChooseFile = [](const QString&) { return QString("/chosen/ch1.txt"); };
            d.SB_CH[0]->click();
            ASSERT_EQ(d.FileName_CH[0]->text(), QString("/chosen/ch1.txt"));
            c.Close(d);
        });
        EXPECT_EQ(Settings(), settings);
        EXPECT_EQ(Form->Logger().ExportCH, records);

        // The next opening shows the stored values again.
        Open([](TExportFileDataForm& d) {
            EXPECT_FALSE(d.CB_CH[0]->Checked());
            EXPECT_FALSE(d.FileName_CH[0]->isEnabled());
            EXPECT_EQ(d.FileName_CH[0]->text(), QString("CH1.txt"));
            EXPECT_EQ(d.CommentA_CH[1]->text(), QString("現在の気温"));
            EXPECT_EQ(d.CommentB_CH[3]->text(), QString("℃"));
            d.reject();
        });
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
        Form.reset();
    }
}

TEST_F(ExportCommandTest, OpeningShowsTheRecordsWithTheirFieldsEnabledByTheirBoxes)
{
    Start("CH2=1\r\nCH2FileName=/srv/温度.txt\r\nCH2MsgA=\"  いま \"\r\nCH3MsgB=\r\n");
    Open([](TExportFileDataForm& d) {
        EXPECT_TRUE(d.CB_CH[1]->Checked());
        EXPECT_EQ(d.FileName_CH[1]->text(), QString("/srv/温度.txt"));
        EXPECT_EQ(d.CommentA_CH[1]->text(), QString("  いま "));
        EXPECT_EQ(d.CommentB_CH[2]->text(), QString());
        EXPECT_EQ(d.FileName_CH[0]->text(), QString("CH1.txt"));
        const bool enabled[] = {false, true, false, false};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(d.FileName_CH[i]->isEnabled(), enabled[i]) << i;
            EXPECT_EQ(d.CommentB_CH[i]->isEnabled(), enabled[i]) << i;
        }
        d.BitBtn1->click();
    });
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(ExportCommandTest, TextsThatAreNoUtf8AreKeptUnlessEdited)
{
    // A settings file carried over from Windows holds its texts in Shift-JIS.
    const QByteArray sjis("\x8c\xbb\x8d\xdd\x82\xcc\x8b\x43\x89\xb7"); // "現在の気温"
    Start("CH1MsgA=" + sjis + "\r\nCH2MsgA=" + sjis + "\r\n");
    const QByteArray settings = Settings();
    Open([](TExportFileDataForm& d) { d.BitBtn1->click(); });
    EXPECT_EQ(Settings(), settings) << "a text the user left alone is not rewritten";
    EXPECT_EQ(Form->Logger().ExportCH[1].MsgA, sjis);

    Open([](TExportFileDataForm& d) {
        d.CommentA_CH[1]->setText("外の気温");
        d.BitBtn1->click();
    });
    EXPECT_EQ(Form->Logger().ExportCH[1].MsgA, sjis);
    EXPECT_EQ(Form->Logger().ExportCH[2].MsgA, QByteArray("外の気温"));
}

TEST_F(ExportCommandTest, BoxesUsableByModelAndOutputModeAtEachOpening)
{
    Start();
    struct TStep {
        int Model;
        bool OutputMode;
        std::array<bool, 4> Usable;
    };
    // One window through several openings: each opening sets the boxes anew, so channel 3
    // becomes usable again after model 2 with the output mode on gave way to model 1.
    const TStep steps[] = {
        {2, true, {true, true, false, false}}, {1, true, {true, true, true, false}},
        {1, false, {true, true, true, true}},  {2, false, {true, true, true, false}},
        {5, true, {true, true, true, false}},  {1, false, {true, true, true, true}},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(testing::Message() << "model " << step.Model << ", output mode " << step.OutputMode);
        RunGuarded([&] {
            Form->Logger().SetDeviceType(step.Model);
            Form->CBAorD->SetChecked(step.OutputMode);
        });
        // Every record enabled, so that the dialog alone decides what stays ticked.
        for (int n = 1; n <= 4; ++n)
            Form->Logger().ExportCH[n].Enabled = true;
        const QByteArray settings = Settings();
        Open([&](TExportFileDataForm& d) {
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(d.CB_CH[i]->isEnabled(), step.Usable[i]) << "CB_CH" << i + 1;
                EXPECT_EQ(d.CB_CH[i]->Checked(), step.Usable[i]) << "CB_CH" << i + 1;
                EXPECT_EQ(d.FileName_CH[i]->isEnabled(), step.Usable[i]) << "FileName_CH" << i + 1;
                EXPECT_EQ(d.SB_CH[i]->isEnabled(), step.Usable[i]) << "SB_CH" << i + 1;
            }
            d.reject();
        });
        EXPECT_EQ(Settings(), settings);
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(ExportCommandTest, OkUntickingAnUnusableChannelStoresItOff)
{
    Start("VornVer=2\r\n");
    ASSERT_EQ(Form->Logger().DeviceType(), 2);
    // The model changes the records itself; here the record is turned on again to see the
    // dialog's part.
    Form->Logger().ExportCH[4].Enabled = true;
    Open([](TExportFileDataForm& d) { d.BitBtn1->click(); });
    EXPECT_FALSE(Form->Logger().ExportCH[4].Enabled);
    EXPECT_FALSE(TIniFile(SettingsPath()).ReadBool("Vorn meter", "CH4", true));
}

TEST_F(ExportCommandTest, WithoutTheDialogTheCommandDoesNothing)
{
    Start();
    Form->ExportFileDataForm = nullptr;
    const QByteArray settings = Settings();
    RunGuarded([this] { Form->ExportTextData1Click(); });
    EXPECT_EQ(Settings(), settings);
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(ExportCommandTest, ARefusedWriteIsShownAndEndsTheStoring)
{
    Start();
    TReadOnly readOnly;
    if (const std::string why = readOnly.Make(SettingsPath()); !why.empty())
        GTEST_SKIP() << why;
    const QByteArray settings = Settings();
    Open([](TExportFileDataForm& d) {
        d.FileName_CH[0]->setText("a.txt");
        d.FileName_CH[1]->setText("b.txt");
        d.BitBtn1->click();
    });
    readOnly.Undo();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains(QString::fromUtf8("に書き込めません"))) << Errors[0].toStdString();
    EXPECT_EQ(Settings(), settings);
    // The first change reached its record before its write failed; the rest were not made.
    EXPECT_EQ(Form->Logger().ExportCH[1].FileName, QByteArray("a.txt"));
    EXPECT_EQ(Form->Logger().ExportCH[2].FileName, QByteArray("CH2.txt"));
}
