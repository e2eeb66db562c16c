// The "Channel names..." command of the main window: its dialog filled with the logger's names, a
// name that cannot be used refused through the error box with nothing stored, OK storing the names
// in [Channels] with the logger telling of them, Cancel changing nothing, and a settings file that
// cannot be written keeping the names as typed for another try.
#include "dialogs/ChannelNamesForm.h"
#include "support/Files.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ChannelNamesCommandTest : public MainWindowTest {
protected:
    // Runs the menu command; action runs while the dialog is open and closes it.
    void Open(const std::function<void(TChannelNamesForm&)>& action)
    {
        bool ran = false;
        QTimer::singleShot(0, Form.get(), [&] {
            auto* dialog = Form->findChild<TChannelNamesForm*>();
            ASSERT_NE(dialog, nullptr);
            ran = true;
            action(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        Form->ChannelNames1->trigger();
        EXPECT_TRUE(ran);
    }
};

} // namespace

TEST_F(ChannelNamesCommandTest, OkStoresTheNamesARefusedNameStoresNothingAndCancelChangesNothing)
{
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=10\r\n[Channels]\r\nName2=外気\r\n");
    Start();
    EXPECT_EQ(Form->ChannelNames1->text(), "Channel names...");
    int changes = 0;
    QObject::connect(&Form->Logger(), &TLogger::ChannelNamesChanged, [&] { ++changes; });
    const QByteArray before = Settings();

    Open([&](TChannelNamesForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "チャンネル名");
        for (int i = 0; i < NamedChannels; ++i)
            EXPECT_EQ(dialog.LChannel[std::size_t(i)]->text(), QStringLiteral("CH%1").arg(i + 1));
        EXPECT_EQ(dialog.EName[0]->text(), "");
        EXPECT_EQ(dialog.EName[1]->text(), "外気");
        for (QWidget* control : dialog.findChildren<QWidget*>())
            if (!control->objectName().isEmpty() && !control->objectName().startsWith("qt_")) {
                EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
            }
        // A name too long: the error box says which channel and why; the dialog stays.
        dialog.EName[0]->setText(QStringLiteral(" 温室 "));
        dialog.EName[2]->setText(QString(33, QLatin1Char('x')));
        dialog.BOK->click();
        EXPECT_EQ(Errors, QStringList{"CH3 の名前を使えません。\n名前が長すぎます: 33 文字 (32 文字まで)"});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Settings(), before) << "nothing stored";
        EXPECT_EQ(changes, 0);

        dialog.EName[2]->clear();
        dialog.BOK->click();
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Form->Logger().ChannelNames(), (TChannelNames{{QStringLiteral("温室"), QStringLiteral("外気")}}));
    EXPECT_TRUE(Settings().contains("[Channels]\r\nName2=外気\r\nName1=温室\r\nName3=\r\nName4=\r\n"))
        << Settings().constData();

    // Cancel changes nothing.
    const QByteArray stored = Settings();
    Open([&](TChannelNamesForm& dialog) {
        EXPECT_EQ(dialog.EName[0]->text(), "温室");
        dialog.EName[3]->setText(QStringLiteral("北"));
        dialog.BCancel->click();
    });
    EXPECT_EQ(Settings(), stored);
    EXPECT_EQ(changes, 1);
}

TEST_F(ChannelNamesCommandTest, ASettingsFileThatCannotBeWrittenKeepsTheTypedNamesForAnotherTry)
{
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=10\r\n");
    Start();
    ASSERT_TRUE(QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner));
    int shown = 0;
    // Each showing of the dialog in turn, once its modal loop runs.
    std::function<void()> handle = [&] {
        auto* dialog = Form->findChild<TChannelNamesForm*>();
        if (!dialog || !dialog->isVisible())
            return QTimer::singleShot(0, Form.get(), handle);
        if (++shown == 1) {
            dialog->EName[0]->setText(QStringLiteral("温室"));
            dialog->BOK->click(); // the file is read-only
            return QTimer::singleShot(0, Form.get(), handle);
        }
        EXPECT_EQ(dialog->EName[0]->text(), "温室") << "the names as typed";
        EXPECT_TRUE(QFile::setPermissions(SettingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        dialog->BOK->click();
    };
    QTimer::singleShot(0, Form.get(), handle);
    Form->ChannelNames1->trigger();
    EXPECT_EQ(shown, 2);
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith(SettingsPath() + " に書き込めません")) << Errors[0].toStdString();
    EXPECT_EQ(Form->Logger().ChannelNames().Label(1), "温室");
    EXPECT_TRUE(Settings().contains("Name1=温室\r\n")) << Settings().constData();
}
