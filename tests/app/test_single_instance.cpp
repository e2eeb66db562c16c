// One logger per settings file: the claim, the hand-over only on an answer, the private folder of
// the claims, the bounded lock, a start while the logger closes, three starts at once.
#include "VornSimulator.h"
#include "app/SingleInstance.h"
#include "data/FolderLock.h"
#include "support/Files.h"
#include "support/WaitUntil.h"
#include "support/XServer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A logger's claim in a thread of its own with its own event loop, so that a claim made by the
// test's thread gets its answer.
class TLoggerThread {
public:
    TLoggerThread(const QString& settings, bool hasWindow)
    {
        FThread.reset(QThread::create([this, settings, hasWindow] {
            TSingleInstance instance(settings);
            instance.HasWindow = hasWindow;
            instance.OnShowRequest = [this] { ++Shown; };
            QObject window;
            instance.ReleaseOnClose(&window);
            Window = &window;
            Claim = instance.Claim();
            Claimed = true;
            QEventLoop loop;
            loop.exec(); // until the thread is told to quit
            Window = nullptr;
        }));
        FThread->start();
        WaitUntil([this] { return Claimed.load(); });
    }
    ~TLoggerThread()
    {
        FThread->quit();
        FThread->wait();
    }
    std::atomic<bool> Claimed{false};
    std::atomic<TSingleInstance::TClaim> Claim{TSingleInstance::TClaim::Unknown};
    std::atomic<int> Shown{0};
    std::atomic<QObject*> Window{nullptr};

private:
    std::unique_ptr<QThread> FThread;
};

// A socket at path that takes connections (the system's backlog) but never answers.
int SilentSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(name.begin(), name.end(), address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uid_t Nobody()
{
    const passwd* entry = ::getpwnam("nobody");
    return entry ? entry->pw_uid : 65534;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QTemporaryDir Runtime;
    QTemporaryDir Programs;
    QByteArray SavedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QByteArray SavedTemp = qgetenv("TMPDIR");
    void SetUp() override { qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8()); }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", SavedRuntime);
        qputenv("TMPDIR", SavedTemp);
    }
    QString Settings(const QString& name = "vornmeter.ini") const { return Programs.filePath(name); }

    // No runtime folder: the claims go into a shared temporary folder (mode 1777, as /tmp), a
    // folder of this test's.
    QString SharedTemp()
    {
        const QString shared = Runtime.filePath("tmp");
        QDir().mkpath(shared);
        ::chmod(QFile::encodeName(shared).constData(), 01777);
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", shared.toUtf8());
        return shared;
    }

    // The built program copied into Programs, so that its settings file is Settings(); empty when
    // the copy failed.
    QString CopyOfTheProgram() const
    {
        const QString program = Programs.filePath("vornmeter");
        return QFile::exists(program) || CopyProgram(VORN_PROGRAM, program) ? program : QString();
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

TEST_F(SingleInstanceTest, ASecondStartHandsOverOnlyWhenTheRunningLoggerAnswers)
{
    using TClaim = TSingleInstance::TClaim;
    {
        TLoggerThread logger(Settings(), true);
        ASSERT_EQ(logger.Claim, TClaim::First);
        TSingleInstance second(Settings());
        EXPECT_EQ(second.Claim(), TClaim::Handed);
        EXPECT_TRUE(WaitUntil([&] { return logger.Shown == 1; }));
        // Another settings file is another logger.
        TSingleInstance other(Settings("other.ini"));
        EXPECT_EQ(other.Claim(), TClaim::First);
    }
    {
        TLoggerThread headless(Settings(), false);
        ASSERT_EQ(headless.Claim, TClaim::First);
        TSingleInstance second(Settings());
        EXPECT_EQ(second.Claim(), TClaim::HandedToHeadless) << "told that the logger has no window";
    }
    // A socket that takes the connection and never answers (a logger that hangs, or anyone's
    // socket) is taken over within the waits, and so is one that nobody listens on.
    const QString socket = TSingleInstance::SocketPathFor(Settings());
    ASSERT_TRUE(TSingleInstance::MakePrivateFolder(QFileInfo(socket).path()).isEmpty());
    const int silent = SilentSocket(socket);
    ASSERT_GE(silent, 0);
    {
        TSingleInstance next(Settings());
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(next.Claim(), TClaim::First);
        EXPECT_LT(std::chrono::steady_clock::now() - began,
                  TSingleInstance::ConnectWait + TSingleInstance::AnswerWait + 2s);
    }
    ::close(silent);
    ASSERT_GE(SilentSocket(socket), 0); // closed at once: a socket file left by a killed logger
    TSingleInstance afterKill(Settings());
    EXPECT_EQ(afterKill.Claim(), TClaim::First);
}

TEST_F(SingleInstanceTest, TheSameFileByAnotherPathIsTheSameClaimInThePrivateFolder)
{
    ASSERT_TRUE(QFile::link(Programs.path(), Runtime.filePath("programs-link")));
    EXPECT_EQ(TSingleInstance::SocketPathFor(Settings()),
              TSingleInstance::SocketPathFor(Runtime.filePath("programs-link/vornmeter.ini")));
    EXPECT_TRUE(TSingleInstance::SocketPathFor(Settings()).startsWith(Runtime.path() + "/vornmeter/"));
    const QString shared = SharedTemp();
    EXPECT_TRUE(TSingleInstance::SocketPathFor(Settings())
                    .startsWith(shared + QStringLiteral("/vornmeter-%1/").arg(::geteuid())))
        << "without a runtime folder, a folder of the user's own in the temporary folder";
}

// Without a runtime folder, in a folder every user may write to: what another user left under the
// claim folder's name never stops the logger nor makes it wait; the claim is refused (the logger
// runs on) or made in the user's own folder.
TEST_F(SingleInstanceTest, WhatAnotherUserPlantsInTheSharedFolderNeitherStopsNorHoldsTheLogger)
{
    using TClaim = TSingleInstance::TClaim;
    const QString shared = SharedTemp();
    const QString folder = TSingleInstance::ClaimFolder();
    ASSERT_EQ(folder, shared + QStringLiteral("/vornmeter-%1").arg(::geteuid()));
    const QString elsewhere = Runtime.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const bool root = ::geteuid() == 0;

    struct TCase {
        const char* What;
        bool NeedsRoot;
        std::function<void()> Plant;
        TClaim Expected;
    };
    const TCase cases[] = {
        {"nothing there", false, [] {}, TClaim::First},
        {"a link to another folder", false, [&] { QFile::link(elsewhere, folder); }, TClaim::Unknown},
        {"the user's own folder open to all", false,
         [&] {
             QDir().mkpath(folder);
             ::chmod(QFile::encodeName(folder).constData(), 0777);
         },
         TClaim::First},
        {"a folder of another user", true,
         [&] {
             QDir().mkpath(folder);
             ::chmod(QFile::encodeName(folder).constData(), 0777);
             ::chown(QFile::encodeName(folder).constData(), Nobody(), Nobody());
         },
         TClaim::Unknown},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.NeedsRoot && !root) {
            std::printf("skipped without root: %s\n", c.What);
            continue;
        }
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        c.Plant();
        TSingleInstance instance(Settings());
        EXPECT_EQ(instance.Claim(), c.Expected) << instance.Problem().toStdString();
        EXPECT_EQ(instance.Problem().isEmpty(), c.Expected == TClaim::First);
        if (c.Expected != TClaim::First)
            continue;
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(status.st_uid, ::geteuid());
    }
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing made through the link";

    // Another user's socket in the user's folder (left from when it was open to all) that answers
    // as a logger would: removed unasked, never handed over to.
    if (!root) {
        std::printf("skipped without root: another user's socket\n");
        return;
    }
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    TLoggerThread stranger(Settings(), true);
    ASSERT_EQ(stranger.Claim, TClaim::First);
    const QByteArray socket = QFile::encodeName(TSingleInstance::SocketPathFor(Settings()));
    ASSERT_EQ(::lchown(socket.constData(), Nobody(), Nobody()), 0);
    TSingleInstance instance(Settings());
    EXPECT_EQ(instance.Claim(), TClaim::First);
    EXPECT_EQ(stranger.Shown, 0);
}

TEST_F(SingleInstanceTest, TheLockIsWaitedForAWhileOnlyAndLeavesNoFile)
{
    using TClaim = TSingleInstance::TClaim;
    const QString folder = TSingleInstance::ClaimFolder();
    ASSERT_TRUE(TSingleInstance::MakePrivateFolder(folder).isEmpty());
    {
        const TFolderLock held(folder, 0ms); // another start that never lets go
        ASSERT_TRUE(held.Held());
        TSingleInstance instance(Settings());
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(instance.Claim(), TClaim::Unknown);
        EXPECT_LT(std::chrono::steady_clock::now() - began, TSingleInstance::LockWait + 2s);
        EXPECT_TRUE(instance.Problem().contains("locked")) << instance.Problem().toStdString();
    }
    {
        TSingleInstance instance(Settings());
        EXPECT_EQ(instance.Claim(), TClaim::First);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 1)
            << "the socket alone";
    }
    EXPECT_TRUE(QDir(folder).isEmpty()) << "nothing left once the logger ends";
}

TEST_F(SingleInstanceTest, AStartWhileTheLoggerClosesBecomesTheLogger)
{
    TLoggerThread logger(Settings(), true);
    ASSERT_EQ(logger.Claim, TSingleInstance::TClaim::First);
    const QString socket = TSingleInstance::SocketPathFor(Settings());
    ASSERT_TRUE(QFile::exists(socket));
    // The logger's window is asked to close: from then on it no longer answers for the file.
    QCoreApplication::postEvent(logger.Window.load(), new QCloseEvent);
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(socket); }));
    TSingleInstance next(Settings());
    EXPECT_EQ(next.Claim(), TSingleInstance::TClaim::First);
    EXPECT_EQ(logger.Shown, 0);
}

TEST_F(SingleInstanceTest, ALoggerTakenOverLeavesTheNewLoggersClaimWhenItEnds)
{
    using TClaim = TSingleInstance::TClaim;
    const QString socket = TSingleInstance::SocketPathFor(Settings());
    auto hung = std::make_unique<TSingleInstance>(Settings());
    ASSERT_EQ(hung->Claim(), TClaim::First);
    // This thread runs no events while the next start claims: the first logger does not answer,
    // as one that hangs, and is taken over.
    TSingleInstance next(Settings());
    ASSERT_EQ(next.Claim(), TClaim::First);
    hung.reset(); // the hung logger ends after all
    ASSERT_TRUE(QFileInfo(socket).exists()) << "the new logger's claim stays";
    EXPECT_FALSE(QFileInfo::exists(socket + QStringLiteral(".%1").arg(::getpid()))) << "no name left behind";
    QLocalSocket third;
    third.connectToServer(socket);
    EXPECT_TRUE(third.waitForConnected(1000)) << "a third start finds the new logger";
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

// Three starts held at the claim's lock until all three wait for it, then let go together: one
// becomes the logger and goes online, the others hand over to it.
TEST_F(SingleInstanceTest, OfThreeStartsOfTheProgramAtOnceExactlyOneLogs)
{
    const QString program = CopyOfTheProgram();
    ASSERT_FALSE(program.isEmpty());
    TVornSimulator sim;
    WriteWholeFile(Settings(),
                   "[Vorn meter]\r\nRun=1\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(sim.SlavePath()) + "\r\n");
    const QString folder = TSingleInstance::ClaimFolder();
    ASSERT_TRUE(TSingleInstance::MakePrivateFolder(folder).isEmpty());
    auto lock = std::make_unique<TFolderLock>(folder, 0ms);
    ASSERT_TRUE(lock->Held());

    const QProcessEnvironment environment = ProgramEnvironment();
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 3; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(environment);
        starts.back()->setWorkingDirectory(Programs.path());
        starts.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        starts.back()->start(program, {});
        ASSERT_TRUE(starts.back()->waitForStarted(10000));
    }
    // A start waiting for the lock holds the claim folder open.
    auto waiting = [&](const QProcess& start) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(start.processId()));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds.filePath(fd)) == folder)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(
        [&] { return std::all_of(starts.begin(), starts.end(), [&](auto& s) { return waiting(*s); }); }, 20000));
    lock.reset();

    auto running = [&] {
        return std::count_if(starts.begin(), starts.end(),
                             [](const auto& start) { return start->state() != QProcess::NotRunning; });
    };
    ASSERT_TRUE(WaitUntil([&] { return running() == 1; }, 30000));
    for (auto& start : starts) {
        if (start->state() == QProcess::NotRunning) {
            EXPECT_EQ(start->exitCode(), 0) << "handed over";
        }
    }
    // The one logger went online once and logs.
    const QString log = Programs.filePath("vorn" + QDate::currentDate().toString("yyMMdd") + ".csv");
    ASSERT_TRUE(sim.WaitForCommands(6, 20s));
    EXPECT_TRUE(WaitUntil([&] { return ReadWholeFile(log).contains("# Vorn meter Version0.05 with"); }));
    int versions = 0;
    for (const auto& command : sim.Commands())
        versions += command.Text == "VERS";
    EXPECT_EQ(versions, 1);
    EXPECT_EQ(running(), 1) << "exactly one logger";
    for (auto& start : starts) {
        if (start->state() == QProcess::NotRunning)
            continue;
        start->terminate();
        ASSERT_TRUE(start->waitForFinished(20000));
        EXPECT_EQ(start->exitCode(), 0);
    }
}

// A window started while a logger without a window runs on the same settings file ends with a
// box that says so and how to stop that logger (and the same on standard error), not silently.
TEST_F(SingleInstanceTest, AWindowStartedWhileAHeadlessLoggerRunsSaysSoInABox)
{
    const TXServer x;
    if (!x.Usable())
        GTEST_SKIP() << "no X server for the test: " << x.Missing.toStdString();
    const QString program = CopyOfTheProgram();
    ASSERT_FALSE(program.isEmpty());
    QProcess headless;
    headless.setProcessEnvironment(ProgramEnvironment());
    headless.start(program, {"--headless"});
    ASSERT_TRUE(headless.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(TSingleInstance::SocketPathFor(Settings())); }, 20000));

    QProcess window;
    window.setProcessEnvironment(x.Environment(ProgramEnvironment()));
    window.start(program, {});
    ASSERT_TRUE(window.waitForStarted(10000));
    const QString box = x.WaitForWindow("Vornmeter");
    ASSERT_FALSE(box.isEmpty()) << "no box came up";
    EXPECT_TRUE(WaitUntil([&] {
        return window.readAllStandardError().contains(
            "a logger without a window (vornmeter --headless) already runs for " + Settings().toUtf8()
            + "; stop it first (as a service: "
              "systemctl --user stop vornmeter)");
    }));
    // The box's OK ends the start; the logger runs on.
    QProcess key;
    QProcessEnvironment keyEnvironment = QProcessEnvironment::systemEnvironment();
    keyEnvironment.insert("DISPLAY", x.Display);
    key.setProcessEnvironment(keyEnvironment);
    key.start("xdotool", {"windowfocus", "--sync", box, "key", "Return"});
    ASSERT_TRUE(key.waitForFinished(20000));
    ASSERT_TRUE(window.waitForFinished(20000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_EQ(headless.state(), QProcess::Running);
    headless.terminate();
    ASSERT_TRUE(headless.waitForFinished(20000));
    EXPECT_EQ(headless.exitCode(), 0);
}
