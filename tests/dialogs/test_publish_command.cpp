// The "Publishing" command of the main window: its dialog filled from the [MQTT] and [Metrics]
// sections, OK storing them under their names and starting the publishers anew, and the dialog's
// connection test against a real broker.
#include "dialogs/PublishSettingsForm.h"
#include "publish/Publishers.h"
#include "support/Brokers.h"
#include "support/Files.h"
#include "support/MainWindowFixture.h"
#include "support/WaitUntil.h"
#include "support/WidgetTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PublishCommandTest : public MainWindowTest {
protected:
    // Runs the menu command; action runs while the dialog is open and closes it.
    void Open(const std::function<void(TPublishSettingsForm&)>& action)
    {
        bool ran = false;
        QTimer::singleShot(0, Form.get(), [&] {
            auto* dialog = Form->findChild<TPublishSettingsForm*>();
            ASSERT_NE(dialog, nullptr);
            ran = true;
            action(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        Form->Publishing1->trigger();
        EXPECT_TRUE(ran);
    }
};

} // namespace

TEST_F(PublishCommandTest, OkStoresTheSectionsAndStartsThePublishersAnew)
{
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=10\r\n[MQTT]\r\nHost=broker.example\r\nId=lab-COM1\r\n");
    Start();
    EXPECT_EQ(Form->Logger().Publishers()->MetricsPort(), 0);
    const quint16 port = FreePort();
    Open([&](TPublishSettingsForm& dialog) {
        // Filled from the file; every control has an accessible name.
        EXPECT_EQ(dialog.MqttHost->text(), "broker.example");
        EXPECT_EQ(dialog.MqttId->text(), "lab-COM1");
        EXPECT_FALSE(dialog.CBMqtt->isChecked());
        for (QWidget* control : dialog.findChildren<QWidget*>())
            if (!control->objectName().isEmpty() && !control->objectName().startsWith("qt_")) {
                EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
            }
        dialog.MqttPort->setText("8883"); // MQTT over TLS
        EXPECT_TRUE(dialog.CBTls->isChecked());
        dialog.CBMetrics->setChecked(true);
        dialog.MetricsPort->setText(QString::number(port));
        dialog.BOK->click();
    });
    const QByteArray file = ReadWholeFile(SettingsPath());
    for (const char* line : {"[MQTT]", "Host=broker.example", "Port=8883", "TLS=1", "Id=lab-COM1", "Enabled=0",
                             "[Metrics]", "Address=127.0.0.1"})
        EXPECT_TRUE(file.contains(line)) << line;
    EXPECT_TRUE(file.contains("Port=" + QByteArray::number(port)));
    EXPECT_EQ(Form->Logger().Publishers()->MetricsPort(), port);

    // Cancel changes nothing.
    Open([&](TPublishSettingsForm& dialog) {
        dialog.CBMetrics->setChecked(false);
        dialog.BCancel->click();
    });
    EXPECT_EQ(ReadWholeFile(SettingsPath()), file);
}

TEST_F(PublishCommandTest, TheConnectionTestSaysWhetherTheBrokerTakesTheLogger)
{
    TMosquitto broker;
    ASSERT_TRUE(broker.Start()) << broker.Log().constData();
    Start();
    const struct {
        quint16 Port;
        const char* Result;
    } cases[] = {{broker.Port(), "接続できました"}, {FreePort(), "接続できませんでした"}};
    for (const auto& c : cases)
        Open([&](TPublishSettingsForm& dialog) {
            dialog.CBMqtt->setChecked(true);
            dialog.MqttHost->setText("127.0.0.1");
            dialog.MqttPort->setText(QString::number(c.Port));
            dialog.BTest->click();
            EXPECT_TRUE(WaitUntil([&] { return dialog.TestResult->text().contains(QString::fromUtf8(c.Result)); }))
                << dialog.TestResult->text().toStdString();
            // What happened, not what would: the test has ended.
            EXPECT_FALSE(dialog.TestResult->text().contains(QStringLiteral("再試行")));
            // The whole result shows: the dialog grows to it.
            EXPECT_GE(dialog.TestResult->height(), dialog.TestResult->heightForWidth(dialog.TestResult->width()));
            dialog.BCancel->click();
        });
    EXPECT_FALSE(ReadWholeFile(SettingsPath()).contains("[MQTT]"));
}

TEST_F(PublishCommandTest, TheIdCanBeEditedAndSettingsTheBrokerCannotTakeAreNotStored)
{
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=10\r\n[MQTT]\r\nHost=127.0.0.1\r\nId=lab-COM1\r\n");
    Start();
    const QByteArray before = ReadWholeFile(SettingsPath());
    const struct {
        const char* Id;
        const char* Prefix;
        bool Stored;
    } cases[] = {{"lab 1", "vornmeter", false}, {"lab-1", "a/+/b", false}, {"lab-1", "vornmeter", true}};
    for (const auto& c : cases)
        Open([&](TPublishSettingsForm& dialog) {
            EXPECT_FALSE(dialog.MqttId->isReadOnly());
            dialog.CBMqtt->setChecked(true);
            dialog.MqttId->setText(QString::fromUtf8(c.Id));
            dialog.MqttTopicPrefix->setText(QString::fromUtf8(c.Prefix));
            dialog.BOK->click();
            EXPECT_EQ(dialog.isVisible(), !c.Stored) << c.Id << " " << c.Prefix;
            if (!c.Stored) {
                EXPECT_FALSE(dialog.TestResult->text().isEmpty());
            }
        });
    const QByteArray after = ReadWholeFile(SettingsPath());
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.contains("Id=lab-1")) << after.constData();
    Form->Logger().Publishers()->Stop();
}

// A port is typed as it is meant: 70000 stays 70000 (no field cuts it to 7000) and 0 stays 0 (no
// old value put back), and OK refuses either with the reason, storing nothing. A port the file
// held and that could not be used is said when the dialog opens.
TEST_F(PublishCommandTest, APortThatIsNoneIsRefusedWithTheReasonAsTyped)
{
    WriteWholeFile(SettingsPath(), "[Vorn meter]\r\nInterval=10\r\n[Metrics]\r\nEnabled=1\r\nPort=99999\r\n");
    Start();
    const QByteArray before = ReadWholeFile(SettingsPath());
    const struct {
        QLineEdit* TPublishSettingsForm::*Field;
        const char* Typed;
        const char* Reason;
    } cases[] = {
        {&TPublishSettingsForm::MqttPort, "70000", "MQTT のポート「70000」は 1 から 65535 のポート番号ではありません"},
        {&TPublishSettingsForm::MqttPort, "0", "MQTT のポート「0」は 1 から 65535 のポート番号ではありません"},
        {&TPublishSettingsForm::MetricsPort, "123456",
         "待ち受けるポート「123456」は 1 から 65535 のポート番号ではありません"},
        {&TPublishSettingsForm::MetricsPort, "", "待ち受けるポートが空です"},
    };
    for (const auto& c : cases)
        Open([&](TPublishSettingsForm& dialog) {
            SCOPED_TRACE(c.Typed);
            EXPECT_TRUE(
                dialog.TestResult->text().contains(QStringLiteral("設定ファイルの [Metrics] Port=99999 を使えません")))
                << dialog.TestResult->text().toStdString();
            QLineEdit* field = dialog.*c.Field;
            dialog.CBMqtt->setChecked(true); // its port field takes typing
            field->setFocus();
            field->selectAll();
            PressKey(field, Qt::Key_Delete);
            TypeText(field, QString::fromUtf8(c.Typed));
            EXPECT_EQ(field->text(), QString::fromUtf8(c.Typed));
            FocusOut(field);
            EXPECT_EQ(field->text(), QString::fromUtf8(c.Typed)) << "leaving the field changes nothing";
            dialog.BOK->click();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.TestResult->text(), QString::fromUtf8(c.Reason));
        });
    EXPECT_EQ(ReadWholeFile(SettingsPath()), before);
}

namespace {

// The measurement lines of the log (not its header, nor the diagnostic trace of a build with it).
qsizetype MeasurementLines(const QByteArray& log)
{
    static const QRegularExpression measurement(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d [0-9:]{8},-?\\d"));
    qsizetype count = 0;
    for (const QByteArray& line : log.split('\n'))
        count += QString::fromLatin1(line).contains(measurement) ? 1 : 0;
    return count;
}

} // namespace

TEST_F(PublishCommandTest, OpenedWhileGoingOnlineTheDialogWaitsUntilTheFirstMeasurementIsLogged)
{
    StartSimulator();
    WriteSettings({});
    Start();
    const qsizetype linesBefore = MeasurementLines(Log());
    qsizetype linesWhenTriggered = -1, linesWhenShown = -1;
    QTimer during, closer;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (Sent().empty())
            return;
        during.stop();
        linesWhenTriggered = MeasurementLines(Log());
        Form->Publishing1->trigger(); // inside going online's exchange with the instrument
    });
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dialog = Form->findChild<TPublishSettingsForm*>();
        if (!dialog || !dialog->isVisible())
            return;
        closer.stop();
        linesWhenShown = MeasurementLines(Log());
        dialog->reject();
    });
    during.start(2);
    closer.start(5);
    Online();
    ASSERT_TRUE(WaitUntil([&] { return linesWhenShown >= 0; }));
    ASSERT_TRUE(Form->Logger().OnLine());
    ASSERT_EQ(linesWhenTriggered, linesBefore) << "the command came before the first measurement";
    EXPECT_GT(linesWhenShown, linesBefore) << "the first measurement was logged before the dialog opened";
}
