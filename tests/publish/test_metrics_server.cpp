// The Prometheus endpoint on a real socket: its answers, the requests it closes, the connections it
// holds and drops, its text checked by promtool, and a real Prometheus scraping it.
#include "http/HttpListener.h"
#include "publish/MetricsText.h"
#include "support/Brokers.h"
#include "support/Printers.h"
#include "support/WaitUntil.h"

#include <QTcpSocket>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

class MetricsServerTest : public ::testing::Test {
protected:
    THttpListener Server;

    void SetUp() override
    {
        ASSERT_EQ(Server.Listen(QHostAddress::LocalHost, 0), QString());
        // Routed as the publishers route it with the page off.
        Server.OnRequest = [this](const THttpRequestHead& request, THttpListener::TRequestId id) {
            Server.Answer(id, request.Path == "/metrics" ? MetricsResponse(Text)
                                                         : TextResponse("404 Not Found", "not found\n"));
        };
        TMetricsSnapshot snapshot;
        snapshot.Online = true;
        snapshot.LastAnswered = true;
        snapshot.Readings = ChannelReadings("23.5,24.0,22.1");
        snapshot.LastMeasurementMs = 1700000000000;
        snapshot.Measurements = 3;
        snapshot.Version = "0.05";
        Text = MetricsText(snapshot);
    }

    QByteArray Text;
    std::vector<std::unique_ptr<QTcpSocket>> Held; // connections the test keeps open

    // Opens count connections that send nothing, or (every other one) part of a request's head, and
    // waits until the server holds total connections.
    void Hold(int count, int total)
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, Server.Port());
            if (Held.size() % 2 == 1)
                socket->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n"); // sent once connected
            Held.push_back(std::move(socket));
        }
        EXPECT_TRUE(WaitUntil([&] { return Server.OpenConnections() == total; })) << Server.OpenConnections();
    }

    // Sends request and gives what came back until the server closed the connection (nothing when
    // it closed the connection at once).
    QByteArray Exchange(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, Server.Port());
        socket.write(request); // sent once connected
        QByteArray received;
        EXPECT_TRUE(WaitUntil([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }));
        return received + socket.readAll();
    }
};

} // namespace

TEST(ConnectionCapTest, ANewConnectionDropsTheOldestThatHasNotSentItsRequest)
{
    // Connections 1, 2, 3 held (capacity 3); some have sent their request, some have closed; then
    // 4 comes, and 5 after it.
    const struct {
        std::vector<int> Requested;
        std::vector<int> Closed;
        std::optional<int> DropFor4; // the connection dropped for 4; none: room; 0: 4 refused
        std::optional<int> DropFor5;
    } cases[] = {
        {{}, {}, 1, 2},          // all idle: the oldest first, then the next
        {{1}, {}, 2, 3},         // one being answered is passed over
        {{1, 2}, {}, 3, 4},      // the newcomer itself goes next when it is the only idle one
        {{1, 2, 3}, {}, 0, 0},   // all being answered: refused
        {{}, {2}, {}, 1},        // room left by a closed one: nothing dropped
        {{2, 3}, {1}, {}, 4},    // room, then only the newcomer is idle
        {{}, {1, 2, 3}, {}, {}}, // all closed: room for both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        TConnectionCap<int> cap(3);
        for (const int key : {1, 2, 3})
            EXPECT_TRUE(cap.Admit(key).Admitted);
        for (const int key : c.Requested)
            cap.Requested(key);
        for (const int key : c.Closed)
            cap.Remove(key);
        qsizetype held = cap.Size();
        for (const auto& [key, drop] : {std::pair{4, c.DropFor4}, std::pair{5, c.DropFor5}}) {
            const TConnectionCap<int>::TAdmission admission = cap.Admit(key);
            EXPECT_EQ(admission.Admitted, drop != 0) << "connection " << key;
            EXPECT_EQ(admission.Drop, drop == 0 ? std::nullopt : drop) << "connection " << key;
            held += admission.Admitted && !admission.Drop;
            EXPECT_EQ(cap.Size(), held) << "connection " << key;
        }
        if (c.DropFor4 && *c.DropFor4 != 0) { // a dropped connection's close, told later, changes nothing
            cap.Remove(*c.DropFor4);
            EXPECT_EQ(cap.Size(), held);
        }
    }
}

TEST_F(MetricsServerTest, AnswersGetMetricsWithTextPromtoolAccepts)
{
    const QByteArray response = Exchange("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.constData();
    const QByteArray body = response.mid(response.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(body.contains("vornmeter_temperature_celsius{channel=\"3\"} 22.1\n"));
    const TRun check = RunProgram(QStringLiteral("promtool"), {"check", "metrics"}, body);
    EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();
}

TEST_F(MetricsServerTest, HeadGivesTheHeadOfGetWithoutTheBody)
{
    const QByteArray get = Exchange("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(get.endsWith("\r\n\r\n" + Text)) << get.constData();
    const QByteArray head = Exchange("HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(head, get.left(get.size() - Text.size()));
    EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(Text.size()) + "\r\n"));
    const QByteArray notFound = Exchange("HEAD /other HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(notFound.startsWith("HTTP/1.1 404 ")) << notFound.constData();
    EXPECT_TRUE(notFound.endsWith("\r\n\r\n")) << notFound.constData();
}

TEST_F(MetricsServerTest, AnAbsoluteFormTargetIsServedByItsPath)
{
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(Server.Port());
    const QByteArray metrics =
        Exchange("GET http://" + authority + "/metrics HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    EXPECT_TRUE(metrics.startsWith("HTTP/1.1 200 OK\r\n")) << metrics.constData();
    EXPECT_TRUE(metrics.endsWith("\r\n\r\n" + Text));
    EXPECT_TRUE(Exchange("GET http://" + authority + "/other HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404 "));
}

TEST_F(MetricsServerTest, ScrapesAreAnsweredWhileOthersHoldEveryConnection)
{
    // Each round the test holds MaxConnections connections from the scraper's own address, idle or
    // with half a request sent; the scrape makes room by dropping the oldest of them, the others
    // stay open.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Hold(round == 0 ? THttpListener::MaxConnections : 1, THttpListener::MaxConnections);
        const QByteArray response = Exchange("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.constData();
        EXPECT_TRUE(response.endsWith("\r\n\r\n" + Text));
        QTcpSocket& oldest = *Held[round];
        ASSERT_TRUE(WaitUntil([&] { return oldest.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_EQ(Held.back()->state(), QAbstractSocket::ConnectedState);
        ASSERT_TRUE(WaitUntil([&] { return Server.OpenConnections() == THttpListener::MaxConnections - 1; }))
            << Server.OpenConnections();
    }
}

TEST_F(MetricsServerTest, ClosedConnectionsAreNoLongerCounted)
{
    // A full set closed by the clients, then a full set of scrapes, each answered and closed: the
    // count is back at zero after each.
    Hold(THttpListener::MaxConnections, THttpListener::MaxConnections);
    Held.clear();
    EXPECT_TRUE(WaitUntil([&] { return Server.OpenConnections() == 0; })) << Server.OpenConnections();
    std::vector<std::unique_ptr<QTcpSocket>> scrapers;
    for (int i = 0; i < THttpListener::MaxConnections; ++i) {
        scrapers.push_back(std::make_unique<QTcpSocket>());
        scrapers.back()->connectToHost(QHostAddress::LocalHost, Server.Port());
        scrapers.back()->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    std::vector<QByteArray> responses(scrapers.size());
    EXPECT_TRUE(WaitUntil([&] {
        bool allClosed = true;
        for (size_t i = 0; i < scrapers.size(); ++i) {
            responses[i] += scrapers[i]->readAll();
            allClosed = allClosed && scrapers[i]->state() == QAbstractSocket::UnconnectedState;
        }
        return allClosed;
    }));
    for (size_t i = 0; i < scrapers.size(); ++i)
        EXPECT_TRUE((responses[i] + scrapers[i]->readAll()).endsWith("\r\n\r\n" + Text)) << "scrape " << i;
    EXPECT_TRUE(WaitUntil([&] { return Server.OpenConnections() == 0; })) << Server.OpenConnections();
}

TEST_F(MetricsServerTest, OtherPathsAndMethodsAreRefused)
{
    EXPECT_TRUE(Exchange("GET /other HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 404 "));
    EXPECT_TRUE(Exchange("DELETE /metrics HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 405 "));
}

TEST_F(MetricsServerTest, OversizedAndUnfinishedRequestsAreClosedUnanswered)
{
    // A head larger than the cap: closed without an answer.
    EXPECT_EQ(
        Exchange("GET /metrics HTTP/1.1\r\nX-Fill: " + QByteArray(THttpListener::MaxRequestBytes, 'x') + "\r\n\r\n"),
        QByteArray());
    // A request that stops half-way: closed after the time-out, without an answer.
    EXPECT_EQ(Exchange("GET /metrics HTTP/1.1\r\n"), QByteArray());
    EXPECT_TRUE(WaitUntil([&] { return Server.OpenConnections() == 0; })) << Server.OpenConnections();
    // The server still answers afterwards.
    EXPECT_TRUE(Exchange("GET /metrics HTTP/1.0\r\n\r\n").startsWith("HTTP/1.1 200 OK\r\n"));
}

TEST_F(MetricsServerTest, ARealPrometheusScrapesTheReadings)
{
    TPrometheus prometheus({QStringLiteral("127.0.0.1:%1").arg(Server.Port())});
    ASSERT_TRUE(prometheus.Start()) << prometheus.Log().constData();
    QByteArray value;
    EXPECT_TRUE(WaitUntil(
        [&] {
            value = prometheus.QueryValue(QStringLiteral("vornmeter_temperature_celsius{channel=\"2\"}"));
            return !value.isEmpty();
        },
        60000));
    EXPECT_EQ(value, "24");
    EXPECT_EQ(prometheus.QueryValue(QStringLiteral("up{job=\"vornmeter\"}")), "1");
}
