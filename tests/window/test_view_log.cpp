// View LOG: the day's log is opened even before its first line, and a log that no application
// opens is said so in the status line; View Graph without the chart module says so in the box.
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QStatusBar>

TEST_F(MainWindowTest, ViewLogOpensTheDaysLogCreatedEmptyBeforeItsFirstLine)
{
    Start();
    // Nothing logged yet today (the trace build writes its start-up lines: take them away).
    QFile::remove(LogFileName);
    ASSERT_FALSE(QFile::exists(LogFileName));
    Form->ViewLOGFILE1->trigger();
    EXPECT_TRUE(QFileInfo(LogFileName).isFile());
    EXPECT_EQ(QFileInfo(LogFileName).size(), 0);
    EXPECT_EQ(OpenedDocuments, QStringList{LogFileName});
    EXPECT_EQ(Form->StatusText(), QString("ログを表示しました"));
    // A log with lines is opened as it is.
    WriteLog("# a line");
    const QByteArray before = Log();
    Form->ViewLOGFILE1->trigger();
    EXPECT_EQ(Log(), before);
    EXPECT_EQ(OpenedDocuments.size(), 2);
}

TEST_F(MainWindowTest, ALogThatCannotBeOpenedIsSaidSoWithItsPathAndTheReason)
{
    Start();
    const QString logName = LogFileName;
    // No application opens it.
    OpenFailure = "このファイルを開くアプリケーションが見つかりません";
    Form->ViewLOGFILE1->trigger();
    EXPECT_EQ(Form->StatusText(), "ログを開けませんでした: " + logName);
    EXPECT_EQ(Form->StatusBar1->toolTip(), OpenFailure);
    // It opens again: the status line says so and the old reason goes.
    OpenFailure.clear();
    Form->ViewLOGFILE1->trigger();
    EXPECT_EQ(Form->StatusText(), QString("ログを表示しました"));
    EXPECT_TRUE(Form->StatusBar1->toolTip().isEmpty());
    // The log cannot be created (its folder has gone): nothing is started.
    const QString missing = Path("gone/vorn261217.csv");
    SetLogFileName(missing);
    Form->ViewLOGFILE1->trigger();
    SetLogFileName(logName);
    EXPECT_EQ(Form->StatusText(), "ログを開けませんでした: " + missing);
    EXPECT_EQ(Form->StatusBar1->toolTip(), QString("フォルダーが見つかりません"));
    EXPECT_EQ(OpenedDocuments.size(), 2);
}

// This test program neither links the chart in nor has the module beside it.
TEST_F(MainWindowTest, ViewGraphWithoutTheChartModuleSaysSoAndOpensNothing)
{
    Start();
    Form->ViewGraph1->trigger();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors.front().startsWith("グラフを表示できません。グラフのモジュールを読み込めませんでした: "))
        << Errors.front().toStdString();
    EXPECT_TRUE(Errors.front().contains("vornmeter-chart.so")) << Errors.front().toStdString();
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_NE(window->windowTitle(), "Vorn meter Graph");
}
