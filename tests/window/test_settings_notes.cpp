// What the start found wrong in the settings file, in the window: the warning sign's tip names a
// value of "Vorn meter" read as a value of its own, and publishing settings refused, with the
// value and the reason; a file as the program writes it shows no sign.
#include "support/MainWindowFixture.h"
#include "widgets/Controls.h"

#include <QLabel>

TEST_F(MainWindowTest, TheWarningSignSaysWhatTheStartFoundWrongInTheSettingsFile)
{
    WriteWholeFile(SettingsPath(),
                   "[Vorn meter]\r\nInterval=abc\r\nTemp1=150\r\n[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\n"
                   "Port=70000\r\nId=lab\r\n[Metrics]\r\nEnabled=1\r\nPort=0\r\n[Ports]\r\nCOM1=/nonexistent/tty\r\n");
    Start();
    EXPECT_EQ(Form->TimeSP->Text(), "10");
    EXPECT_EQ(Form->SETemp1->Text(), "100");
    ASSERT_TRUE(Form->StateMarker->isVisibleTo(Form.get()));
    const QString tip = Form->StateMarker->toolTip();
    for (const QString& line :
         {QStringLiteral("設定ファイルの [Vorn meter] Interval=abc: 整数ではありません。10 を使います"),
          QStringLiteral("設定ファイルの [Vorn meter] Temp1=150: 範囲外です。100 を使います"),
          QStringLiteral("設定ファイルの [MQTT] Port=70000 を使えません: 1 から 65535 のポート番号ではありません"),
          QStringLiteral(
              "Prometheus: 待ち受けできません (設定を直すまで再試行しません): 設定ファイルの [Metrics] Port=0 "
              "を使えません: 1 から 65535 のポート番号ではありません")})
        EXPECT_TRUE(tip.contains(line)) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("MQTT: 設定を使えません"))) << tip.toStdString();
    EXPECT_EQ(Form->StateMarker->accessibleDescription(), tip);
    Form.reset();

    WriteSettings({"Interval=10", "Temp1=100"});
    Start();
    EXPECT_FALSE(Form->StateMarker->isVisibleTo(Form.get())) << Form->StateMarker->toolTip().toStdString();
}
