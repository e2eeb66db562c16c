// The built vornmeter-ports program, run as a user would run it.
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs the tool with arguments and waits at most 20 s for it.
TRun RunTool(const QStringList& arguments)
{
    TChildProcess process;
    TRun run;
    if (!process.Start(QStringLiteral(VORN_PORTS_PROGRAM), arguments) || !process.WaitForFinished(20000)
        || !process.ExitedNormally())
        return run;
    run.ExitCode = process.ExitCode();
    run.Out = process.ReadAllStandardOutput();
    run.Err = process.ReadAllStandardError();
    return run;
}

} // namespace

TEST(PortsProgram, SetListUnsetAndWrongArgumentsWithAChosenSettingsFile)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath("vornmeter.ini");
    const QString device = dir.filePath("line"); // stands for the adapter
    {
        QFile line(device);
        ASSERT_TRUE(line.open(QIODevice::WriteOnly));
    }

    TRun run = RunTool({"--settings", settings, "--set", "com2", device});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(ReadWholeFile(settings), "[Ports]\r\nCOM2=" + device.toUtf8() + "\r\n");

    run = RunTool({"--list", "--settings", settings});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("Port names in " + settings.toUtf8() + ":\n")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("  COM2 = " + device.toUtf8() + "\n")) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("  COM1 = /dev/ttyS0 (default)\n")) << run.Out.toStdString();

    // A device that is not there now is still written, with a warning.
    run = RunTool({"--settings", settings, "--set", "COM3", dir.filePath("unplugged")});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Err.contains("does not exist now")) << run.Err.toStdString();

    run = RunTool({"--settings", settings, "--unset", "COM2"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(ReadWholeFile(settings), "[Ports]\r\nCOM2=\r\nCOM3=" + dir.filePath("unplugged").toUtf8() + "\r\n");

    // A settings file that cannot be written: the program's own message, exit code 1.
    const QString unwritable = dir.filePath("no such folder/vornmeter.ini");
    run = RunTool({"--settings", unwritable, "--set", "COM1", device});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains(unwritable.toUtf8() + " に書き込めません")) << run.Err.toStdString();

    for (const QStringList& wrong : {QStringList{"--set", "COM10", device}, QStringList{"--bogus"}}) {
        run = RunTool(wrong);
        EXPECT_EQ(run.ExitCode, 2) << wrong.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains("--help")) << run.Err.toStdString();
    }
}

// The tool takes the same lock on the settings file's folder as the program's own writes, so a
// --set while the program writes waits for that write instead of undoing it.
TEST(PortsProgram, WaitsForTheSettingsLockOfAnotherWriter)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath("vornmeter.ini");
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0); // another writer is in the middle of a write

    TChildProcess process;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(
        process.Start(QStringLiteral(VORN_PORTS_PROGRAM), {"--settings", settings, "--set", "COM2", "/dev/ttyUSB0"}));
    EXPECT_FALSE(process.WaitForFinished(1000)) << "the tool did not wait for the lock";
    EXPECT_FALSE(QFile::exists(settings));
    ::close(folder); // the other write ends
    ASSERT_TRUE(process.WaitForFinished(20000));
    EXPECT_EQ(process.ExitCode(), 0) << process.ReadAllStandardError().toStdString();
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(ReadWholeFile(settings), QByteArray("[Ports]\r\nCOM2=/dev/ttyUSB0\r\n"));
}
