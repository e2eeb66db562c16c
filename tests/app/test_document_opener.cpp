// The desktop opener: the day's log made before it is opened, and xdg-open given the path whole.
#include "app/DocumentOpener.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Checks the two steps of showing a log on the desktop: making the file when it is missing, and
// handing its path to xdg-open. The first works on real files in a temporary folder. For the
// second, the fixture puts a script of its own in front of PATH, which notes the argument it got
// and exits with a chosen code; the test then compares the noted path and the reasons reported to
// the callback.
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
    // "kept" and its line end make 6 bytes; a call that truncated the file would leave 0.
    EXPECT_EQ(QFileInfo(path).size(), 6);
    // A FIFO without a reader is left alone at once.
    const QString fifo = dir.filePath("fifo.csv");
    // A plain open for writing would wait here until some reader came, and the test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(CreateFileIfMissing(fifo), QString());
    EXPECT_EQ(CreateFileIfMissing(dir.filePath("no/such/folder.csv")), QString("フォルダーが見つかりません"));
}

// xdg-open replaced by a script that records its argument and ends with the given code.
class DesktopOpenerTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // Read when the fixture is built, before FakeOpener changes PATH, and put back in TearDown for
    // the tests that follow in this process.
    QByteArray OldPath = qgetenv("PATH");

    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    void TearDown() override { qputenv("PATH", OldPath); }

    void FakeOpener(int exitCode)
    {
        QDir().mkpath(Dir.filePath("bin"));
        QFile script(Dir.filePath("bin/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The argument goes to a temporary name first and is then renamed, so the final file never
        // appears half written. printf '%s' adds no newline, which keeps the comparison exact.
        script.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + Dir.filePath("argument").toUtf8() + ".tmp'\nmv '"
                     + Dir.filePath("argument").toUtf8() + ".tmp' '" + Dir.filePath("argument").toUtf8() + "'\nexit "
                     + QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Built from OldPath each time, so repeated calls do not lengthen PATH.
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
        // Otherwise the path noted in the round before could satisfy the check below.
        QFile::remove(Dir.filePath("argument"));
        // A name a shell would take apart: it must reach the opener whole.
        const QString path = Dir.filePath("vorn 261217;$(touch x).csv");
        QObject context;
        QStringList reasons;
        const QPointer<QProcess> opener =
            OpenInDesktop(path, &context, [&](const QString& reason) { reasons << reason; });
        ASSERT_TRUE(opener);
        EXPECT_TRUE(opener->waitForFinished(20000));
        // deleteLater takes effect only when its event is delivered, and no event loop runs here,
        // so it is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(opener.isNull()) << "the ended opener deletes itself";
        EXPECT_EQ(QString::fromUtf8(ReadWholeFile(Dir.filePath("argument"))), path);
        // A success must not call back at all, and a failure exactly once.
        EXPECT_EQ(reasons, *c.Reason ? QStringList{QString::fromUtf8(c.Reason)} : QStringList{});
    }
}
