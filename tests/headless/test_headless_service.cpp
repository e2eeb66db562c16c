// The logger without a window as a service: its log lines on the disk before anything reports
// them (traced by a preloaded library), its lines in the journal with their priorities, and the
// service manager's notification protocol against a socket the test listens on.
#include "VornSimulator.h"
#include "support/Brokers.h"
#include "support/ChildProcess.h"
#include "support/Emulation.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/WaitUntil.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

QProcessEnvironment NoDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "NOTIFY_SOCKET",
                             "WATCHDOG_USEC", "WATCHDOG_PID", "JOURNAL_STREAM"})
        environment.remove(QLatin1String(name));
    return environment;
}

// A copy of the program in a folder of its own (its settings and logs beside it), COM1 at the
// simulator.
class HeadlessServiceTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<TVornSimulator> Sim = std::make_unique<TVornSimulator>();
    TChildProcess Program;

    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(CopyProgram(QStringLiteral(VORN_PROGRAM), Folder() + "/vornmeter"));
    }
    void TearDown() override
    {
        if (Program.Running()) {
            ::kill(Program.Pid(), SIGCONT);
            Program.Kill();
            Program.WaitForFinished(5000);
        }
    }

    // The folder as the program sees it (its own path, symbolic links resolved).
    QString Folder() const { return QFileInfo(Dir.path()).canonicalFilePath(); }
    QString LogPath() const { return Folder() + "/vorn" + QDate::currentDate().toString("yyMMdd") + ".csv"; }

    void WriteSettings(const QByteArray& lines)
    {
        WriteWholeFile(Folder() + "/vornmeter.ini", "[Vorn meter]\r\nInterval=1\r\n" + lines + "[Ports]\r\nCOM1="
                                                        + QByteArray::fromStdString(Sim->SlavePath()) + "\r\n");
    }

    void Start(const QProcessEnvironment& environment)
    {
        Program.SetEnvironment(environment);
        Program.SetWorkingDirectory(Folder());
        ASSERT_TRUE(Program.Start(Folder() + "/vornmeter", {"--headless"}));
    }

    void EndWithSigterm()
    {
        ASSERT_EQ(::kill(Program.Pid(), SIGTERM), 0);
        ASSERT_TRUE(Program.WaitForFinished(ScaledMs(10000)));
        EXPECT_TRUE(Program.ExitedNormally());
        EXPECT_EQ(Program.ExitCode(), 0);
    }
};

} // namespace

// The preloaded library records the program's opens, writes, syncs and renames in its folder. A
// measurement's log line is written and synced (fdatasync) before its export file is renamed
// into place, the first thing that reports it; the day's new log has its folder synced before
// that too.
TEST_F(HeadlessServiceTest, EveryLogLineIsOnTheDiskBeforeTheExportReportsIt)
{
    if (TestTimeScale() > 1)
        GTEST_SKIP() << "a library preloaded into an emulated program would be loaded by the emulator";
    QTemporaryDir traceDir;
    const QString trace = traceDir.filePath("trace.txt");
    Sim->ScriptTemperatureLines({"21.5,22.0,23.0,24.5"});
    WriteSettings("CH1=1\r\nCH1FileName=" + (Folder() + "/ch1.txt").toUtf8() + "\r\n");
    QProcessEnvironment environment = NoDisplay();
    environment.insert("LD_PRELOAD", VORN_SYNC_TRACE);
    environment.insert("VORN_SYNC_TRACE_FOLDER", Folder());
    environment.insert("VORN_SYNC_TRACE_FILE", trace);
    // The sanitizers' runtime wants to be the first library loaded; the recorder comes first here.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    Start(environment);
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(Folder() + "/ch1.txt").contains("21.5"); }, ScaledMs(20000)));
    EndWithSigterm();

    const QString log = QFileInfo(LogPath()).fileName();
    const QList<QByteArray> calls = ReadWholeFile(trace).split('\n');
    const auto find = [&](const QByteArray& prefix, qsizetype from = 0) -> qsizetype {
        for (qsizetype i = from; i < calls.size(); ++i)
            if (calls[i].startsWith(prefix))
                return i;
        return -1;
    };
    const QByteArray logName = log.toUtf8();
    const qsizetype header = find("write " + logName + " # Vorn meter");
    const qsizetype measurement = find("write " + logName + " " + QDate::currentDate().toString("yyyy/").toUtf8());
    const qsizetype exported = find("rename ", measurement);
    ASSERT_GE(header, 0) << ReadWholeFile(trace).toStdString();
    ASSERT_GT(measurement, header) << ReadWholeFile(trace).toStdString();
    ASSERT_GT(exported, measurement) << ReadWholeFile(trace).toStdString();
    EXPECT_TRUE(calls[exported].endsWith(" ch1.txt")) << calls[exported].toStdString();
    EXPECT_TRUE(calls[measurement].contains(",21.5,22.0,23.0,24.5")) << calls[measurement].toStdString();
    // Each line of the log is synced right after its write, before anything else is written or
    // renamed (the logger's thread may read its settings meanwhile: its sync runs on a thread of
    // its own).
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (!calls[i].startsWith("write " + logName + " "))
            continue;
        const qsizetype synced = find("fdatasync " + logName, i + 1);
        ASSERT_GT(synced, i) << "after " << calls[i].toStdString();
        for (qsizetype between = i + 1; between < synced; ++between)
            EXPECT_TRUE(calls[between].startsWith("open "))
                << calls[between].toStdString() << " between " << calls[i].toStdString() << " and its sync";
    }
    // The new file's name in its folder: synced right after its first line, before anything
    // was reported.
    ASSERT_LT(header + 3, calls.size());
    EXPECT_EQ(calls[header + 2], "open .") << ReadWholeFile(trace).toStdString();
    EXPECT_EQ(calls[header + 3], "fsync .") << ReadWholeFile(trace).toStdString();
}

namespace {

// "device:inode" of a file, as systemd writes JOURNAL_STREAM.
QByteArray DeviceAndInode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
}

// Starts `vornmeter --headless` in folder with environment, as systemd does: through a shell that
// appends its standard error to the file errors.
bool StartWithStandardErrorIn(TChildProcess& program, const QString& folder, const QString& errors,
                              QProcessEnvironment environment)
{
    environment.insert("ERRORS", errors);
    program.SetEnvironment(environment);
    program.SetWorkingDirectory(folder);
    QStringList arguments = {"-c", "exec \"$@\" 2>>\"$ERRORS\"", "sh"};
    for (const std::string& word : BuiltProgramCommand((folder + "/vornmeter").toStdString(), {"--headless"}))
        arguments << QString::fromStdString(word);
    return program.StartHostProgram("sh", arguments);
}

// The same with standard error as the journal: errors is made empty, and JOURNAL_STREAM names it.
bool StartWithTheJournalIn(TChildProcess& program, const QString& folder, const QString& errors,
                           QProcessEnvironment environment)
{
    WriteWholeFile(errors, "");
    environment.insert("JOURNAL_STREAM", QString::fromLatin1(DeviceAndInode(errors)));
    return StartWithStandardErrorIn(program, folder, errors, std::move(environment));
}

} // namespace

// Where standard error is the journal (JOURNAL_STREAM names it), each line starts with its
// priority and has no time of its own; elsewhere, also with JOURNAL_STREAM naming another file
// (a child of the service whose standard error was sent elsewhere), lines are as ever.
TEST_F(HeadlessServiceTest, JournalLinesCarryTheirPriorityOnlyWhereStandardErrorIsTheJournal)
{
    const quint16 metricsPort = FreePort();
    WriteSettings("[Metrics]\r\nEnabled=1\r\nAddress=127.0.0.1\r\nPort=" + QByteArray::number(metricsPort) + "\r\n");
    const QString other = Folder() + "/other.txt";
    WriteWholeFile(other, "");
    const QString port = QStringLiteral("COM1 (") + QString::fromStdString(Sim->SlavePath()) + QLatin1Char(')');
    enum TWhere { Journal, OtherStream, NoStream };
    for (const TWhere where : {Journal, OtherStream, NoStream}) {
        SCOPED_TRACE(where);
        const QString errors = Folder() + QStringLiteral("/stderr%1.txt").arg(int(where));
        WriteWholeFile(errors, "");
        QFile::remove(LogPath());
        // The log's name is taken by a folder: its lines are lost, an error.
        ASSERT_TRUE(QDir().mkdir(LogPath()));
        QProcessEnvironment environment = NoDisplay();
        if (where != NoStream)
            environment.insert("JOURNAL_STREAM",
                               QString::fromLatin1(DeviceAndInode(where == Journal ? errors : other)));
        ASSERT_TRUE(StartWithStandardErrorIn(Program, Folder(), errors, environment));
        ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(errors).contains("metrics at"); }, ScaledMs(20000)))
            << ReadWholeFile(errors).toStdString();
        EndWithSigterm();
        ASSERT_TRUE(QDir().rmdir(LogPath()));

        // The program's own lines (Qt's warnings about the environment aside).
        const QStringList lines = QString::fromUtf8(ReadWholeFile(errors))
                                      .split('\n', Qt::SkipEmptyParts)
                                      .filter(QRegularExpression("^(<\\d>|\\d{4}-)"));
        const QStringList expected = {
            "<6>vornmeter --headless: settings " + Folder() + "/vornmeter.ini, logs in " + Folder(),
            // The connection's header line, lost while going online.
            "<3>ログ " + LogPath()
                + " に書き込めません "
                  "(ファイルへのアクセスが拒否されました)。書き込めるようになるまで、ログの行は失われます",
            "<6>vornmeter --headless: online on " + port,
            "<6>vornmeter --headless: metrics at http://127.0.0.1:" + QString::number(metricsPort) + "/metrics",
            "<6>vornmeter --headless: ends (SIGTERM)",
        };
        ASSERT_EQ(lines.size(), expected.size()) << lines.join('\n').toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (where == Journal) {
                EXPECT_EQ(lines[i], expected[i]);
            } else {
                // "2026-05-01 13:05:09 " and the same text.
                EXPECT_TRUE(lines[i].contains(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} ")))
                    << lines[i].toStdString();
                EXPECT_EQ(lines[i].mid(20), expected[i].mid(3));
            }
        }
    }
}

// A failure to go online and wait for the device is a warning.
TEST_F(HeadlessServiceTest, WaitingForTheDeviceIsAWarningInTheJournal)
{
    Sim.reset();
    WriteWholeFile(Folder() + "/vornmeter.ini", "[Vorn meter]\r\n[Ports]\r\nCOM1=/nonexistent/tty\r\n");
    const QString errors = Folder() + "/stderr.txt";
    ASSERT_TRUE(StartWithTheJournalIn(Program, Folder(), errors, NoDisplay()));
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(errors).contains("<4>"); }, ScaledMs(20000)));
    EndWithSigterm();
    EXPECT_TRUE(ReadWholeFile(errors).contains("\n<4>オンラインに失敗しました。 COM1 (/nonexistent/tty)"))
        << ReadWholeFile(errors).toStdString();
}

// The metrics port held by another program at start: a warning; once it is free the listener
// takes it by itself, says so, and answers.
TEST_F(HeadlessServiceTest, APortInUseIsAWarningAndTheListenerComesBackWhenItIsFree)
{
    auto other = std::make_unique<QTcpServer>(); // the other program
    ASSERT_TRUE(other->listen(QHostAddress::LocalHost, 0));
    const QByteArray port = QByteArray::number(other->serverPort());
    WriteSettings("[Metrics]\r\nEnabled=1\r\nAddress=127.0.0.1\r\nPort=" + port + "\r\n");
    const QString errors = Folder() + "/stderr.txt";
    ASSERT_TRUE(StartWithTheJournalIn(Program, Folder(), errors, NoDisplay()));
    const QByteArray failed = "\n<4>Prometheus: 待ち受けできません。1 秒後に再試行します: 127.0.0.1:" + port;
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(errors).contains(failed); }, ScaledMs(20000)))
        << ReadWholeFile(errors).toStdString();

    other.reset();
    const QByteArray listening = "\n<6>Prometheus: 待ち受けています 127.0.0.1:" + port + "\n";
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(errors).contains(listening); }, ScaledMs(20000)))
        << ReadWholeFile(errors).toStdString();
    QTcpSocket scraper;
    scraper.connectToHost(QHostAddress::LocalHost, quint16(port.toUInt()));
    scraper.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    EXPECT_TRUE(WaitUntil([&] {
        answer += scraper.readAll();
        return scraper.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.constData();
    EndWithSigterm();
    EXPECT_EQ(ReadWholeFile(errors).count("待ち受けできません"), 1) << "one line per change, not per attempt";
}

// What the start found wrong in the settings file, in the journal: a value of "Vorn meter" read as
// a value of its own is a warning naming the key, the value and the value used; a publishing
// value refused is an error with the key, the value and the reason (the feature stays off), a
// channel name refused a warning. The logger goes online and measures all the same.
TEST_F(HeadlessServiceTest, WrongSettingsAreSaidInTheJournalAndLoggingGoesOn)
{
    WriteWholeFile(
        Folder() + "/vornmeter.ini",
        "[Vorn meter]\r\nInterval=abc\r\nCOM=COM99\r\n[Channels]\r\nName1=a\tb\r\n"
        "[MQTT]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=70000\r\nId=lab\r\n[Metrics]\r\nEnabled=1\r\nPort=0\r\n"
        "[Web]\r\nEnabled=1\r\n[Ports]\r\nCOM1="
            + QByteArray::fromStdString(Sim->SlavePath()) + "\r\n");
    const QString errors = Folder() + "/stderr.txt";
    ASSERT_TRUE(StartWithTheJournalIn(Program, Folder(), errors, NoDisplay()));
    ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(errors).contains("online on"); }, ScaledMs(20000)))
        << ReadWholeFile(errors).toStdString();
    ASSERT_TRUE(
        WaitUntil([&] { return ReadWholeFile(LogPath()).contains(QDate::currentDate().toString("yyyy/").toUtf8()); },
                  ScaledMs(20000)))
        << "measured";
    EndWithSigterm();
    const QStringList lines = QString::fromUtf8(ReadWholeFile(errors)).split('\n', Qt::SkipEmptyParts);
    for (const QString& expected : {
             QStringLiteral("<4>設定ファイルの [Vorn meter] Interval=abc: 整数ではありません。10 を使います"),
             QStringLiteral(
                 "<4>設定ファイルの [Vorn meter] COM=COM99: COM1 から COM9 のポート名ではありません。COM1 を使います"),
             QStringLiteral(
                 "<4>設定ファイルの [Channels] Name1=a\tb を使えません: 名前に制御文字 U+0009 があります (2 文字目)"),
             QStringLiteral(
                 "<3>Prometheus: 待ち受けできません (設定を直すまで再試行しません): 設定ファイルの [Metrics] "
                 "Port=0 を使えません: 1 から 65535 のポート番号ではありません"),
         })
        EXPECT_EQ(lines.count(expected), 1) << expected.toStdString() << "\n" << lines.join('\n').toStdString();
    const QStringList mqtt =
        lines.filter(QStringLiteral("[MQTT] Port=70000 を使えません: 1 から 65535 のポート番号ではありません"));
    ASSERT_EQ(mqtt.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(mqtt[0].startsWith(QStringLiteral("<3>MQTT: 設定を使えません"))) << mqtt[0].toStdString();
    // Nothing listens: no address was announced.
    EXPECT_TRUE(lines.filter(QStringLiteral("metrics at")).isEmpty());
    EXPECT_TRUE(lines.filter(QStringLiteral("the page at")).isEmpty());
}

namespace {

// A datagram socket bound where NOTIFY_SOCKET will point, read as systemd reads it.
class TNotifySocket {
public:
    explicit TNotifySocket(const QByteArray& name) : FName(name)
    {
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + 1);
        if (name.startsWith('@')) {
            address.sun_path[0] = '\0';
            --length;
        }
        Bound = FFd >= 0 && ::bind(FFd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    ~TNotifySocket()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // The next message, or nothing when none came within timeoutMs.
    std::optional<QByteArray> Next(int timeoutMs)
    {
        pollfd watched{FFd, POLLIN, 0};
        if (::poll(&watched, 1, timeoutMs) != 1)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(FFd, buffer, sizeof buffer, 0);
        if (got < 0)
            return std::nullopt;
        return QByteArray(buffer, got);
    }
    // Waits for a message that starts with prefix, keeping those before it in Seen.
    bool WaitFor(const QByteArray& prefix, int timeoutMs)
    {
        QDeadlineTimer deadline(ScaledMs(timeoutMs));
        while (!deadline.hasExpired()) {
            const std::optional<QByteArray> message = Next(int(deadline.remainingTime()));
            if (!message)
                return false;
            Seen << *message;
            if (message->startsWith(prefix))
                return true;
        }
        return false;
    }

    QByteArray FName;
    bool Bound = false;
    QList<QByteArray> Seen;

private:
    int FFd = -1;
};

} // namespace

TEST_F(HeadlessServiceTest, TellsTheServiceManagerItIsReadyHowItIsAndThatItsEventLoopRuns)
{
    for (const QByteArray& name : {(Folder() + "/notify").toUtf8(), "@vorn-notify-" + QByteArray::number(::getpid())}) {
        SCOPED_TRACE(name.toStdString());
        TNotifySocket manager(name);
        ASSERT_TRUE(manager.Bound);
        WriteSettings("");
        QProcessEnvironment environment = NoDisplay();
        environment.insert("NOTIFY_SOCKET", QString::fromUtf8(name));
        environment.insert("WATCHDOG_USEC", "1000000"); // a ping every half second
        Start(environment);

        // Ready once online, its status naming the port.
        ASSERT_TRUE(manager.WaitFor("READY=1", 20000)) << manager.Seen.join('|').toStdString();
        ASSERT_FALSE(manager.Seen.isEmpty());
        QByteArray status;
        for (const QByteArray& message : manager.Seen)
            if (message.startsWith("STATUS="))
                status = message;
        EXPECT_EQ(status, "STATUS=online on COM1 (" + QByteArray::fromStdString(Sim->SlavePath()) + ")");

        // Pings from the event loop, no faster than the half interval asks.
        manager.Seen.clear();
        ASSERT_TRUE(manager.WaitFor("WATCHDOG=1", 10000));
        for (int ping = 0; ping < 3; ++ping) {
            const auto last = std::chrono::steady_clock::now();
            ASSERT_TRUE(manager.WaitFor("WATCHDOG=1", 10000)) << manager.Seen.join('|').toStdString();
            EXPECT_GE(std::chrono::steady_clock::now() - last, 400ms);
        }

        // A stalled process sends nothing; going on, it pings again.
        ASSERT_EQ(::kill(Program.Pid(), SIGSTOP), 0);
        siginfo_t stopped{};
        ASSERT_EQ(::waitid(P_PID, id_t(Program.Pid()), &stopped, WSTOPPED | WNOWAIT), 0);
        while (manager.Next(0)) {} // sent before it stopped
        EXPECT_EQ(manager.Next(1500), std::nullopt) << "three intervals without a ping";
        ASSERT_EQ(::kill(Program.Pid(), SIGCONT), 0);
        manager.Seen.clear();
        ASSERT_TRUE(manager.WaitFor("WATCHDOG=1", 10000));

        // Stopping, said before the end.
        ASSERT_EQ(::kill(Program.Pid(), SIGTERM), 0);
        ASSERT_TRUE(manager.WaitFor("STOPPING=1", 10000)) << manager.Seen.join('|').toStdString();
        ASSERT_TRUE(Program.WaitForFinished(ScaledMs(10000)));
        EXPECT_EQ(Program.ExitCode(), 0);
    }
}

// The watchdog means progress: a log line's sync that does not return stops the pings although
// the event loop runs on (the manager would restart the service), and says why in the status and
// on standard error; once the sync returns, the pings come again.
TEST_F(HeadlessServiceTest, AStuckLogSyncStopsTheWatchdogsPingsUntilItReturns)
{
    if (TestTimeScale() > 1)
        GTEST_SKIP() << "a library preloaded into an emulated program would be loaded by the emulator";
    QTemporaryDir holdDir;
    const QByteArray hold = QFile::encodeName(holdDir.filePath("hold"));
    ASSERT_EQ(::mkfifo(hold.constData(), 0600), 0);
    TNotifySocket manager((Folder() + "/notify").toUtf8());
    ASSERT_TRUE(manager.Bound);
    WriteSettings("");
    QProcessEnvironment environment = NoDisplay();
    environment.insert("NOTIFY_SOCKET", Folder() + "/notify");
    environment.insert("WATCHDOG_USEC", "4000000"); // a ping every 2 s; no wait may last longer
    environment.insert("LD_PRELOAD", VORN_SYNC_TRACE);
    environment.insert("VORN_SYNC_TRACE_FOLDER", Folder());
    environment.insert("VORN_SYNC_HOLD_FIFO", QFile::decodeName(hold));
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    Start(environment);
    QByteArray errors;

    // The log's first line (going online) is held in its sync: the pings stop, and it is said.
    ASSERT_TRUE(manager.WaitFor("STATUS=not making progress", 20000)) << manager.Seen.join('|').toStdString();
    EXPECT_TRUE(manager.Seen.last().contains("a wait for the instrument or the log's disk has lasted"))
        << manager.Seen.last().toStdString();
    EXPECT_FALSE(manager.Seen.contains("READY=1"));
    while (const std::optional<QByteArray> message = manager.Next(ScaledMs(5000)))
        EXPECT_FALSE(message->startsWith("WATCHDOG=1")) << "a ping while the sync is held";
    errors += Program.ReadAllStandardError();
    EXPECT_TRUE(errors.contains("not making progress (")) << errors.toStdString();

    // The disk answers again (every later sync finds its byte waiting): pings, and the start ends.
    const int fifo = ::open(hold.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const QByteArray bytes(4096, 'x');
    ASSERT_EQ(::write(fifo, bytes.constData(), size_t(bytes.size())), bytes.size());
    manager.Seen.clear();
    ASSERT_TRUE(manager.WaitFor("WATCHDOG=1", 20000)) << manager.Seen.join('|').toStdString();
    EXPECT_TRUE(manager.Seen.contains("READY=1")) << manager.Seen.join('|').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return (errors += Program.ReadAllStandardError()).contains("making progress again"); }))
        << errors.toStdString();
    EndWithSigterm();
    ::close(fifo);
}

// The status the service manager shows says what happens now: going online while the first try
// at start runs (naming the port and its device, which that try has not set up yet), then what
// came of it.
TEST_F(HeadlessServiceTest, TheStatusSaysGoingOnlineWhileTheFirstTryRuns)
{
    const QByteArray simPath = QByteArray::fromStdString(Sim->SlavePath());
    const struct {
        const char* What;
        QByteArray Device;
        QByteArray Then;
    } cases[] = {
        {"the device answers", simPath, "online on COM1 (" + simPath + ")"},
        {"no device", "/nonexistent/tty", "going online failed, waiting for the device on COM1 (/nonexistent/tty)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray name = "@vorn-status-" + QByteArray::number(::getpid());
        TNotifySocket manager(name);
        ASSERT_TRUE(manager.Bound);
        WriteWholeFile(Folder() + "/vornmeter.ini",
                       "[Vorn meter]\r\nInterval=1\r\n[Ports]\r\nCOM1=" + c.Device + "\r\n");
        QProcessEnvironment environment = NoDisplay();
        environment.insert("NOTIFY_SOCKET", QString::fromUtf8(name));
        Start(environment);
        ASSERT_TRUE(manager.WaitFor("READY=1", 20000)) << manager.Seen.join('|').toStdString();
        QList<QByteArray> statuses;
        for (const QByteArray& message : manager.Seen)
            if (message.startsWith("STATUS=") && message != "STATUS=offline") // (before the start)
                statuses << message.mid(7);
        ASSERT_FALSE(statuses.isEmpty());
        EXPECT_EQ(statuses.first(), "going online on COM1 (" + c.Device + ")") << statuses.join('|').toStdString();
        EXPECT_EQ(statuses.last(), c.Then) << statuses.join('|').toStdString();
        EndWithSigterm();
    }
}
