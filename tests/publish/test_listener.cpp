// The HTTP listener's state: its rules, its lines, and the listener coming back on a real socket
// once another program gives its port up.
#include "data/IniFile.h"
#include "publish/Backoff.h"
#include "publish/ListenerState.h"
#include "publish/Publishers.h"
#include "support/Printers.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

using TListenerRules::TAction;
using TListenerRules::TEvent;
using S = TListenerState;

// Runs the event loop until done() holds after one of the publishers' changes, or timeoutMs has
// passed (a bound, not a wait: the test goes on at the change).
bool WaitForChange(TPublishers& publishers, const std::function<bool()>& done, int timeoutMs = 15000)
{
    if (done())
        return true;
    QEventLoop loop;
    publishers.OnStateChanged = [&] {
        if (done())
            loop.quit();
    };
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    publishers.OnStateChanged = nullptr;
    return done();
}

// GET path on 127.0.0.1:port: what came back until the server closed the connection.
QByteArray Get(quint16 port, const QByteArray& path)
{
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); // sent once connected
    loop.exec();
    return received + socket.readAll();
}

} // namespace

TEST(ListenerStateTest, EachEventInEachStateLeadsWhereTheTableSays)
{
    const struct {
        S State;
        TEvent Event;
        S Next;
        TAction Do;
    } cases[] = {
        {S::Off, TEvent::Start, S::Off, TAction::Listen},
        {S::Off, TEvent::Listened, S::Listening, TAction::Serve},
        {S::Off, TEvent::Failed, S::BackingOff, TAction::WaitToRetry},
        {S::Off, TEvent::Impossible, S::Unusable, TAction::ReportStop},
        {S::Off, TEvent::RetryDue, S::Off, TAction::None}, // a wait of a listener stopped meanwhile
        {S::Off, TEvent::Stop, S::Off, TAction::None},
        {S::BackingOff, TEvent::RetryDue, S::BackingOff, TAction::Listen},
        // Coming back after failures is news; a port taken still, a longer wait.
        {S::BackingOff, TEvent::Listened, S::Listening, TAction::Recover},
        {S::BackingOff, TEvent::Failed, S::BackingOff, TAction::WaitToRetry},
        {S::BackingOff, TEvent::Start, S::BackingOff, TAction::None},
        {S::BackingOff, TEvent::Stop, S::Off, TAction::Close},
        {S::Listening, TEvent::RetryDue, S::Listening, TAction::None},
        {S::Listening, TEvent::Start, S::Listening, TAction::None},
        {S::Listening, TEvent::Failed, S::Listening, TAction::None},
        {S::Listening, TEvent::Stop, S::Off, TAction::Close},
        // Said once, never tried again until the settings change (a Stop, then a Start).
        {S::Unusable, TEvent::RetryDue, S::Unusable, TAction::None},
        {S::Unusable, TEvent::Start, S::Unusable, TAction::None},
        {S::Unusable, TEvent::Stop, S::Off, TAction::Close},
    };
    for (const auto& c : cases) {
        const TListenerRules::TStep step = TListenerRules::Decide(c.State, c.Event);
        EXPECT_EQ(step.Next, c.Next) << int(c.State) << " " << int(c.Event);
        EXPECT_EQ(step.Do, c.Do) << int(c.State) << " " << int(c.Event);
    }
}

TEST(ListenerStateTest, LinesSayWhatHappensAndOnlyAMissedListenerIsAProblem)
{
    const struct {
        TListenerStatus Status;
        QString Line;
        bool Missed;
    } cases[] = {
        {{}, "", false},
        {{S::Listening, "Prometheus", "127.0.0.1:9101", 0}, "Prometheus: 待ち受けています 127.0.0.1:9101", false},
        {{S::BackingOff, "ページ", "127.0.0.1:9101: The bound address is already in use", 4},
         "ページ: 待ち受けできません。4 秒後に再試行します: 127.0.0.1:9101: The bound address is already in use",
         true},
        {{S::Unusable, "Prometheus", "アドレスが正しくありません: x", 0},
         "Prometheus: 待ち受けできません (設定を直すまで再試行しません): アドレスが正しくありません: x",
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListenerStatusLine(c.Status), c.Line);
        EXPECT_EQ(ListenerMissed(c.Status), c.Missed) << c.Line.toStdString();
    }
}

TEST(ListenerStateTest, TheBackOffTakesWhatComesBackWithinSecondsAndNeverWaitsLongerThanTen)
{
    int wait = 0;
    std::vector<int> waits;
    for (int i = 0; i < 7; ++i)
        waits.push_back(wait = NextRetryDelayMs(wait));
    EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 4000, 8000, 10000, 10000, 10000}));
    EXPECT_EQ(NextRetryDelayMs(std::numeric_limits<int>::max()), 10000);
}

// A port another program holds at start: the failure is said, and once the port is free the
// listener takes it by itself and answers, with a line that says so.
TEST(ListenerStateTest, APortInUseAtStartIsTakenOnceItIsFree)
{
    const struct {
        const char* What;
        QByteArray Section; // the one turned on
        QString Label;
        QByteArray Status; // of GET /metrics
    } cases[] = {
        {"metrics", "Metrics", "Prometheus", "HTTP/1.1 200 OK"},
        {"the page alone", "Web", "ページ", "HTTP/1.1 404 Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto other = std::make_unique<QTcpServer>(); // the other program
        ASSERT_TRUE(other->listen(QHostAddress::LocalHost, 0));
        const quint16 port = other->serverPort();
        QTemporaryDir dir;
        TIniFile ini(dir.filePath("vornmeter.ini"));
        ini.WriteString("Metrics", "Address", "127.0.0.1");
        ini.WriteInteger("Metrics", "Port", port);
        ini.WriteBool(c.Section, "Enabled", true);
        TPublishers publishers;
        QStringList lines;
        std::vector<TPublishers::TLevel> levels;
        publishers.OnStateLine = [&](const QString& line, TPublishers::TLevel level) {
            lines << line;
            levels.push_back(level);
        };
        publishers.Start(ini);

        EXPECT_EQ(publishers.ListenerStatus().State, S::BackingOff);
        EXPECT_EQ(publishers.MetricsPort(), 0);
        EXPECT_TRUE(
            publishers.StateLines().startsWith(c.Label + ": 待ち受けできません。1 秒後に再試行します: 127.0.0.1:"))
            << publishers.StateLines().toStdString();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(levels[0], TPublishers::TLevel::Warning);
        // Still taken at the next attempt: a longer wait, no new line.
        ASSERT_TRUE(WaitForChange(publishers, [&] { return publishers.ListenerStatus().RetrySeconds == 2; }))
            << publishers.StateLines().toStdString();
        EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();

        other.reset(); // the other program ends
        ASSERT_TRUE(WaitForChange(publishers, [&] { return publishers.ListenerStatus().State == S::Listening; }))
            << publishers.StateLines().toStdString();
        EXPECT_EQ(publishers.MetricsPort(), port);
        EXPECT_EQ(publishers.StateLines(), c.Label + ": 待ち受けています 127.0.0.1:" + QString::number(port));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[1], publishers.StateLines());
        EXPECT_EQ(levels[1], TPublishers::TLevel::Info);
        EXPECT_TRUE(Get(port, "/metrics").startsWith(c.Status));
    }
}
