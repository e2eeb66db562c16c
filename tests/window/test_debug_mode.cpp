// The diagnostic trace of a build with DebugMode on.
#include "device/Const.h"
#include "support/MainWindowFixture.h"

#include <QRegularExpression>

TEST_F(MainWindowTest, TheTraceFollowsStartOnlineMeasurementOfflineAndExit)
{
    if constexpr (!DebugMode)
        GTEST_SKIP() << "a build without the diagnostic trace";
    StartSimulator();
    WriteSettings({});
    Start();
    Online();
    Online();
    Form->close();
    QList<QByteArray> messages;
    for (const QByteArray& line : Log().split('\n')) {
        if (line.isEmpty())
            continue;
        // Stamped lines carry "yyyy/MM/dd hh:mm:ss," (20 bytes) in front of the message.
        messages << (line.startsWith('#') ? line.chopped(1) : line.mid(20).chopped(1));
    }
    const QList<QByteArray> expected = {
        "★デバッグモード★",
        "[Start Program] Vorn meter Version0.05",
        "ONLine",
        "COM1をオープン",
        "オープン成功(COM1)",
        "# Vorn meter Version0.05 with VORN-TM 1 FW 1.08",
        "ON Line",
        "Timer1 ON",
        "GetTemp",
        messages.value(9),
        "OFFLime",
        "OFF Line",
        "Exit Program",
    };
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d,)").match(QString::fromUtf8(messages.value(9))).hasMatch());
}
