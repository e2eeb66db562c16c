// The main window on a real X server (Xvfb) whose desktop has no notification area: nobody sees
// the tray icon's tip there, so the window's own warning sign beside the status line says that
// log lines are being lost and that the MQTT broker is not reached, and goes when that is over.
// Its own entry: the X server is started before the application connects to it.
#include "data/FileErrors.h"
#include "dialogs/Artwork.h"
#include "logger/FailureTexts.h"
#include "logger/LongTimer.h"
#include "publish/MqttState.h"
#include "publish/Publishers.h"
#include "support/Brokers.h"
#include "support/MainWindowFixture.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class DesktopMarkerTest : public MainWindowTest {};

} // namespace

TEST_F(DesktopMarkerTest, TheWindowWarnsOfLostLogLinesAndAnUnreachableBrokerWithoutANotificationArea)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the test's display has no notification area";
    TMosquitto broker; // not started yet: nothing listens on its port
    StartSimulator();
    WriteSettings(
        {"Interval=10", "[MQTT]", "Enabled=1", "Host=127.0.0.1", "Port=" + QByteArray::number(broker.Port())});
    Start();
    Online();
    ASSERT_TRUE(Form->Logger().OnLine()) << Errors.join('|').toStdString();
    Form->show();
    // Exposed: the X server mapped it and asked for its picture.
    ASSERT_TRUE(WaitUntil([&] { return Form->windowHandle() && Form->windowHandle()->isExposed(); }, 20000));
    QLabel* marker = Form->StateMarker;

    // The broker cannot be reached: the sign, with the broker's state in its tip.
    ASSERT_TRUE(WaitUntil([&] { return marker->isVisible(); }, 20000)) << marker->toolTip().toStdString();
    EXPECT_EQ(Form->Logger().Publishers()->MqttStatus().State, TMqttState::BackingOff);
    EXPECT_EQ(marker->toolTip(), MqttStatusLine(Form->Logger().Publishers()->MqttStatus()));

    // The log cannot be written either: both in the tip, the log's first.
    const QString log = MakeLogFileName(Dir.path(), QDate::currentDate());
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_TRUE(QDir().mkdir(log));
    RunGuarded([this] { Form->Logger().Timer1Timer(); });
    Settle();
    EXPECT_TRUE(marker->toolTip().startsWith(LogLostText(log, LogWriteErrorText(EISDIR)) + "\n"))
        << marker->toolTip().toStdString();
    EXPECT_TRUE(marker->toolTip().contains("1 行が失われました\nMQTT: ")) << marker->toolTip().toStdString();

    // The log can be written again: only the broker's line is left.
    ASSERT_TRUE(QDir().rmdir(log));
    RunGuarded([this] { Form->Logger().Timer1Timer(); });
    Settle(); // the line synced, and the measurement ended
    EXPECT_TRUE(marker->isVisible());
    EXPECT_TRUE(marker->toolTip().startsWith("MQTT: ")) << marker->toolTip().toStdString();

    // The broker comes: nothing is lost any more, and the sign is gone.
    ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !marker->isVisible(); }, 60000)) << marker->toolTip().toStdString();
    EXPECT_EQ(Form->Logger().Publishers()->MqttStatus().State, TMqttState::Connected);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

int main(int argc, char** argv)
{
    TXServer display;
    if (!display.Usable()) {
        std::printf("SKIP: no private X server (%s)\n", qPrintable(display.Missing));
        return 77;
    }
    qputenv("DISPLAY", display.Display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    InstallProgramIcon();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
