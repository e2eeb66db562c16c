// One logger per settings file: the claim, the hand-over, a stale socket, two starts at once.
#include "app/SingleInstance.h"
#include "device/Delay.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir Runtime;
    QTemporaryDir Programs;
    QByteArray SavedRuntime = qgetenv("XDG_RUNTIME_DIR");
    void SetUp() override { qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8()); }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", SavedRuntime); }
    QString Settings() const { return Programs.filePath("vornmeter.ini"); }

    // The built program copied into Programs, so that its settings file is Settings(); empty when
    // the copy failed.
    QString CopyOfTheProgram() const
    {
        const QString program = Programs.filePath("vornmeter");
        return QFile::copy(VORN_PROGRAM, program) ? program : QString();
    }
    // Offscreen, with this test's runtime folder (where the logger's socket goes).
    QProcessEnvironment ProgramEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_RUNTIME_DIR", Runtime.path());
        return environment;
    }
};

} // namespace

TEST_F(SingleInstanceTest, ASecondClaimHandsOverAndTheFirstIsAskedToShowItsWindow)
{
    TSingleInstance first(Settings());
    int shown = 0;
    first.OnShowRequest = [&] { ++shown; };
    ASSERT_EQ(first.Claim(), TSingleInstance::TClaim::First);
    // The second's connection is taken by the first's socket at once; the request is read by
    // the first's event loop.
    TSingleInstance second(Settings());
    EXPECT_EQ(second.Claim(), TSingleInstance::TClaim::Handed);
    EXPECT_TRUE(WaitUntil([&] { return shown == 1; }));
    // Another settings file is another logger.
    TSingleInstance other(Programs.filePath("other.ini"));
    EXPECT_EQ(other.Claim(), TSingleInstance::TClaim::First);
}

TEST_F(SingleInstanceTest, TheSameFileByAnotherPathIsTheSameClaim)
{
    ASSERT_TRUE(QFile::link(Programs.path(), Runtime.filePath("programs-link")));
    EXPECT_EQ(TSingleInstance::SocketPathFor(Settings()),
              TSingleInstance::SocketPathFor(Runtime.filePath("programs-link/vornmeter.ini")));
    EXPECT_TRUE(TSingleInstance::SocketPathFor(Settings()).startsWith(Runtime.path() + "/vornmeter-"));
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(TSingleInstance::SocketPathFor(Settings()).startsWith(QDir::tempPath() + "/vornmeter-"))
        << "without a runtime folder, the temporary folder with the user id in the name";
}

TEST_F(SingleInstanceTest, ASocketLeftByAKilledLoggerIsTakenOver)
{
    // A socket file nobody listens on, as a killed program leaves it.
    const QByteArray path = QFile::encodeName(TSingleInstance::SocketPathFor(Settings()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));
    TSingleInstance next(Settings());
    EXPECT_EQ(next.Claim(), TSingleInstance::TClaim::First);
}

// The program itself: a second start with the same settings file ends with status 0 and leaves
// the first running.
TEST_F(SingleInstanceTest, ASecondStartOfTheProgramEndsAtOnceWithStatusZero)
{
    const QString program = CopyOfTheProgram();
    ASSERT_FALSE(program.isEmpty());
    const QProcessEnvironment environment = ProgramEnvironment();
    QProcess first, second;
    for (QProcess* process : {&first, &second}) {
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(TSingleInstance::SocketPathFor(Settings())); }, 20000));
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(SingleInstanceTest, OfThreeStartsOfTheProgramAtOnceExactlyOneLogs)
{
    const QString program = CopyOfTheProgram();
    ASSERT_FALSE(program.isEmpty());
    const QProcessEnvironment environment = ProgramEnvironment();
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(environment);
        starts.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    for (auto& start : starts)
        start->start(program, {});
    auto running = [&] {
        return std::count_if(starts.begin(), starts.end(),
                             [](const auto& start) { return start->state() != QProcess::NotRunning; });
    };
    EXPECT_TRUE(WaitUntil([&] { return running() == 1; }, 30000));
    Delay(500);
    EXPECT_EQ(running(), 1) << "exactly one logger";
    for (auto& start : starts) {
        if (start->state() == QProcess::NotRunning) {
            EXPECT_EQ(start->exitCode(), 0);
            continue;
        }
        start->terminate();
        ASSERT_TRUE(start->waitForFinished(20000));
        EXPECT_EQ(start->exitCode(), 0);
    }
}
