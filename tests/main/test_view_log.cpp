// View LOG: the day's log is opened even before its first line, and a log that no application
// opens is said so in the status line; the desktop opener behind it.
#include "main/DocumentOpener.h"
#include "support/MainWindowFixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <sys/stat.h>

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

TEST(CreateFileIfMissing, CreatesOnlyWhereNothingStandsAndNeverEmptiesOrBlocks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("log.csv");
    EXPECT_EQ(CreateFileIfMissing(path), QString());
    EXPECT_TRUE(QFileInfo(path).isFile());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("kept\r\n");
    file.close();
    EXPECT_EQ(CreateFileIfMissing(path), QString());
    EXPECT_EQ(QFileInfo(path).size(), 6);
    // A FIFO without a reader is left alone at once.
    const QString fifo = dir.filePath("fifo.csv");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(CreateFileIfMissing(fifo), QString());
    EXPECT_EQ(CreateFileIfMissing(dir.filePath("no/such/folder.csv")), QString("フォルダーが見つかりません"));
}

// xdg-open replaced by a script that records its argument and ends with the given code.
class DesktopOpenerTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QByteArray OldPath = qgetenv("PATH");

    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override { qputenv("PATH", OldPath); }

    void FakeOpener(int exitCode)
    {
        QDir().mkpath(Dir.filePath("bin"));
        QFile script(Dir.filePath("bin/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + Dir.filePath("argument").toUtf8() + ".tmp'\nmv '"
                     + Dir.filePath("argument").toUtf8() + ".tmp' '" + Dir.filePath("argument").toUtf8() + "'\nexit "
                     + QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", Dir.filePath("bin").toUtf8() + ":" + OldPath);
    }
};

TEST_F(DesktopOpenerTest, XdgOpenGetsThePathAsItsOneArgumentAndItsFailureIsReported)
{
    struct Case {
        int ExitCode;
        const char* Reason; // "" when it opened
    };
    for (const Case& c :
         {Case{0, ""}, Case{3, "このファイルを開くアプリケーションが見つかりません (xdg-open の終了コード 3)"},
          Case{4, "アプリケーションがファイルを開けませんでした (xdg-open の終了コード 4)"}}) {
        SCOPED_TRACE(c.ExitCode);
        FakeOpener(c.ExitCode);
        QFile::remove(Dir.filePath("argument"));
        // A name a shell would take apart: it must reach the opener whole.
        const QString path = Dir.filePath("vorn 261217;$(touch x).csv");
        QObject context;
        QStringList reasons;
        const QPointer<QProcess> opener =
            OpenInDesktop(path, &context, [&](const QString& reason) { reasons << reason; });
        ASSERT_TRUE(opener);
        EXPECT_TRUE(opener->waitForFinished(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(opener.isNull()) << "the ended opener deletes itself";
        EXPECT_EQ(QString::fromUtf8(ReadWholeFile(Dir.filePath("argument"))), path);
        EXPECT_EQ(reasons, *c.Reason ? QStringList{QString::fromUtf8(c.Reason)} : QStringList{});
    }
}
