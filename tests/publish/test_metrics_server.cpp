// The Prometheus endpoint on a real socket: its answers, the requests it closes, its text checked
// by promtool, and a real Prometheus scraping it.
#include "publish/MetricsServer.h"
#include "publish/MetricsText.h"
#include "support/Brokers.h"
#include "support/Printers.h"
#include "support/WaitUntil.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

class MetricsServerTest : public ::testing::Test {
protected:
    TMetricsServer Server;

    void SetUp() override
    {
        ASSERT_EQ(Server.Listen(QHostAddress::LocalHost, 0), QString());
        TMetricsSnapshot snapshot;
        snapshot.Online = true;
        snapshot.LastAnswered = true;
        snapshot.Readings = ChannelReadings("23.5,24.0,22.1");
        snapshot.LastMeasurementMs = 1700000000000;
        snapshot.Measurements = 3;
        snapshot.Version = "0.05";
        Server.SetText(MetricsText(snapshot));
    }

    // Sends request and gives what came back until the server closed the connection.
    QByteArray Exchange(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, Server.Port());
        EXPECT_TRUE(WaitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(request);
        QByteArray received;
        EXPECT_TRUE(WaitUntil([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }));
        return received + socket.readAll();
    }
};

} // namespace

TEST_F(MetricsServerTest, AnswersGetMetricsWithTextPromtoolAccepts)
{
    const QByteArray response = Exchange("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\n")) << response.constData();
    const QByteArray body = response.mid(response.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(body.contains("vornmeter_temperature_celsius{channel=\"3\"} 22.1\n"));
    const TRun check = RunProgram(QStringLiteral("promtool"), {"check", "metrics"}, body);
    EXPECT_EQ(check.ExitCode, 0) << check.Output.constData();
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
        Exchange("GET /metrics HTTP/1.1\r\nX-Fill: " + QByteArray(TMetricsServer::MaxRequestBytes, 'x') + "\r\n\r\n"),
        QByteArray());
    // A request that stops half-way: closed after the time-out, without an answer.
    EXPECT_EQ(Exchange("GET /metrics HTTP/1.1\r\n"), QByteArray());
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
