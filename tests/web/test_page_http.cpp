// The page served by a logger running against the simulated instrument, over real sockets: its
// files and data with their types and caching, read-only (GET and HEAD alone), the live stream
// (each measurement pushed once its line is on disk, a cap on streams, a client that stops reading
// dropped), and a period without logs.
#include "VornSimulator.h"
#include "data/MeasurementLog.h"
#include "logger/Logger.h"
#include "publish/Publishers.h"
#include "support/Brokers.h"
#include "support/ErrorRecorder.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/WaitUntil.h"
#include "web/PageView.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct TAnswer {
    QByteArray StatusLine;
    QByteArray Head; // the header lines, each ending in CRLF
    QByteArray Body;

    QByteArray Header(const QByteArray& name) const
    {
        for (const QByteArray& line : Head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ": "))
                return line.mid(name.size() + 2).trimmed();
        return {};
    }
};

class PageHttpTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::unique_ptr<TVornSimulator> Sim = std::make_unique<TVornSimulator>();
    std::unique_ptr<TLogger> Logger;
    std::unique_ptr<TPageView> Page;
    TErrorRecorder Errors;
    quint16 Port = FreePort();

    void TearDown() override
    {
        Page.reset();
        Logger.reset();
        Sim.reset();
    }

    // A logger online against the simulator, with the page on (or off) and Prometheus off (or on)
    // at Port.
    void StartLogger(bool page = true, bool metrics = false)
    {
        const QByteArray settings =
            "[Vorn meter]\r\nInterval=60\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(Sim->SlavePath())
            + "\r\n[Metrics]\r\nEnabled=" + (metrics ? "1" : "0") + "\r\nPort=" + QByteArray::number(Port)
            + "\r\n[Web]\r\nEnabled=" + (page ? "1" : "0") + "\r\n";
        WriteWholeFile(Dir.filePath("vornmeter.ini"), settings);
        Logger = std::make_unique<TLogger>(TProgramPaths{Dir.filePath("vornmeter.ini"), Dir.path()});
        Page = std::make_unique<TPageView>(*Logger);
        Logger->LoadSettings();
        Logger->Start(TStartMode::Headless);
        ASSERT_EQ(Logger->Link()->State(), TLinkState::TState::Online);
        // The first measurement's line synced, and the measurement ended.
        ASSERT_TRUE(WaitUntil([&] { return !Logger->Exchanging(); }));
    }

    // Sends request and reads the answer until the server closes the connection.
    TAnswer Exchange(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, Port);
        socket.write(request);
        QByteArray received;
        EXPECT_TRUE(WaitUntil([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        })) << request.constData();
        received += socket.readAll();
        const qsizetype headEnd = received.indexOf("\r\n\r\n");
        const qsizetype lineEnd = received.indexOf("\r\n");
        if (headEnd < 0)
            return {received, {}, {}};
        return {received.left(lineEnd), received.mid(lineEnd + 2, headEnd - lineEnd), received.mid(headEnd + 4)};
    }

    TAnswer Get(const QByteArray& path, const QByteArray& method = "GET")
    {
        return Exchange(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
};

// A live stream read by the test: the events as they come.
class TStreamClient {
public:
    explicit TStreamClient(quint16 port)
    {
        FSocket.connectToHost(QHostAddress::LocalHost, port);
        FSocket.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
        QObject::connect(&FSocket, &QTcpSocket::readyRead, &FSocket, [this] { FReceived += FSocket.readAll(); });
    }

    QByteArray Received() const { return FReceived; }
    bool Closed() const { return FSocket.state() == QAbstractSocket::UnconnectedState; }

    // The JSON of each "now" event so far.
    std::vector<QJsonObject> Events() const
    {
        std::vector<QJsonObject> events;
        for (const QByteArray& line : FReceived.split('\n'))
            if (line.startsWith("data: "))
                events.push_back(QJsonDocument::fromJson(line.mid(6)).object());
        return events;
    }

private:
    QTcpSocket FSocket;
    QByteArray FReceived;
};

} // namespace

TEST_F(PageHttpTest, ThePageAndItsDataComeWithTheirTypesAndCaching)
{
    StartLogger();
    const struct {
        QByteArray Path;
        QByteArray Status;
        QByteArray Type; // the start of Content-Type
        QByteArray Cache;
    } cases[] = {
        {"/", "200 OK", "text/html; charset=utf-8", "no-cache"},
        {"/page.js", "200 OK", "text/javascript", "public, max-age=86400"},
        {"/chart.js", "200 OK", "text/javascript", "public, max-age=86400"},
        {"/page.css", "200 OK", "text/css", "public, max-age=86400"},
        {"/favicon.png", "200 OK", "image/png", "public, max-age=86400"},
        {"/favicon.ico", "200 OK", "image/png", "public, max-age=86400"},
        {"/api/now", "200 OK", "application/json", "no-store"},
        {"/api/chart?period=week", "200 OK", "application/json", "no-store"},
        {"/api/chart?period=decade", "400 Bad Request", "application/json", "no-store"},
        {"/nothing", "404 Not Found", "text/plain", ""},
        {"/../vornmeter.ini", "404 Not Found", "text/plain", ""},
        {"/page.js/..%2F..%2Fvornmeter.ini", "404 Not Found", "text/plain", ""},
        {"/metrics", "404 Not Found", "text/plain", ""}, // Prometheus is off here
    };
    for (const auto& c : cases) {
        const TAnswer answer = Get(c.Path);
        EXPECT_EQ(answer.StatusLine, "HTTP/1.1 " + c.Status) << c.Path.constData();
        EXPECT_TRUE(answer.Header("Content-Type").startsWith(c.Type)) << c.Path.constData() << answer.Head.constData();
        EXPECT_EQ(answer.Header("Cache-Control"), c.Cache) << c.Path.constData();
        EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff") << c.Path.constData();
        EXPECT_EQ(answer.Header("Content-Length"), QByteArray::number(answer.Body.size())) << c.Path.constData();
    }
    EXPECT_TRUE(Get("/").Header("Content-Security-Policy").startsWith("default-src 'self'"));
    EXPECT_TRUE(Get("/favicon.png").Body.startsWith("\x89PNG"));
    // The page names its own files by their content, so a browser never pairs it with old ones.
    const QByteArray page = Get("/").Body;
    const qsizetype script = page.indexOf("src=\"/page.js?v=");
    ASSERT_GE(script, 0) << page.constData();
    const QByteArray versioned = page.mid(script + 5, page.indexOf('"', script + 5) - script - 5);
    EXPECT_EQ(Get(versioned).Body, Get("/page.js").Body);
    // HEAD: GET's head without its body.
    const TAnswer get = Get("/page.js");
    const TAnswer head = Get("/page.js", "HEAD");
    EXPECT_EQ(head.StatusLine, get.StatusLine);
    EXPECT_EQ(head.Head, get.Head);
    EXPECT_TRUE(head.Body.isEmpty());
}

TEST_F(PageHttpTest, NoMethodButGetAndHeadIsAccepted)
{
    StartLogger();
    const QByteArray settingsBefore = ReadWholeFile(Dir.filePath("vornmeter.ini"));
    for (const QByteArray method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "CONNECT", "TRACE"}) {
        for (const QByteArray path : {"/", "/api/now", "/api/events", "/api/chart"}) {
            const TAnswer answer = Exchange(method + ' ' + path + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nRun=1");
            EXPECT_EQ(answer.StatusLine, "HTTP/1.1 405 Method Not Allowed") << method.constData() << path.constData();
            EXPECT_EQ(answer.Header("Allow"), "GET, HEAD");
        }
    }
    EXPECT_EQ(ReadWholeFile(Dir.filePath("vornmeter.ini")), settingsBefore);
    EXPECT_EQ(Page->Now().Link.Kind, TTrayState::Online);
}

TEST_F(PageHttpTest, TheStateIsWhatTheLoggerShows)
{
    Sim->ScriptTemperatureLines({"21.5,22.0,<b>x</b>,24.5"});
    StartLogger();
    const QJsonObject now = QJsonDocument::fromJson(Get("/api/now").Body).object();
    EXPECT_TRUE(now["time"].toString().endsWith(Logger->StatusText().mid(1, 8)))
        << now["time"].toString().toStdString();
    EXPECT_EQ(now["channels"].toArray()[0].toObject()["value"].toString(), QStringLiteral("21.5"));
    EXPECT_EQ(now["channels"].toArray()[2].toObject()["value"].toString(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(now["link"].toObject()["state"].toString(), QStringLiteral("online"));
    EXPECT_EQ(now["version"].toString(), Logger->VersionLine());
    EXPECT_EQ(now["status"].toString(), Logger->StatusLine());

    // A channel's name reaches the live stream and the data at once.
    TStreamClient stream(Port);
    TChannelNames names;
    names.Names[1] = QStringLiteral("温室");
    Logger->SetChannelNames(names);
    ASSERT_TRUE(WaitUntil([&] {
        return !stream.Events().empty()
               && stream.Events().back()["channels"].toArray()[1].toObject()["name"].toString()
                      == QStringLiteral("温室");
    })) << stream.Received().constData();
    const QJsonArray channels = QJsonDocument::fromJson(Get("/api/now").Body).object()["channels"].toArray();
    EXPECT_EQ(channels[0].toObject()["name"].toString(), QStringLiteral("CH1"));
    EXPECT_EQ(channels[1].toObject()["name"].toString(), QStringLiteral("温室"));
    const QJsonArray charted = QJsonDocument::fromJson(Get("/api/chart").Body).object()["channels"].toArray();
    EXPECT_EQ(charted[1].toObject()["name"].toString(), QStringLiteral("温室"));
}

TEST_F(PageHttpTest, EachMeasurementIsPushedLiveOnceItsLineIsOnDisk)
{
    StartLogger();
    TStreamClient stream(Port);
    ASSERT_TRUE(WaitUntil([&] { return !stream.Events().empty(); })) << stream.Received().constData();
    EXPECT_TRUE(stream.Received().contains("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    EXPECT_TRUE(stream.Received().contains("\r\n\r\nretry: 3000\n\n"));
    const size_t before = stream.Events().size();

    // When the event arrives, its line is in the log already.
    Sim->ScriptTemperatureLines({"30.5,31.0,32.0,33.5"});
    bool lineOnDiskAtArrival = false;
    Logger->MeasureNow();
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<QJsonObject> events = stream.Events();
        if (events.size() <= before)
            return false;
        const QJsonObject last = events.back();
        if (last["channels"].toArray()[0].toObject()["value"].toString() != QStringLiteral("30.5"))
            return false;
        // The event's time is the log line's own stamp.
        lineOnDiskAtArrival =
            ReadWholeFile(LogFileName).contains(last["time"].toString().toLatin1() + ",30.5,31.0,32.0,33.5\r\n");
        return true;
    })) << stream.Received().constData();
    EXPECT_TRUE(lineOnDiskAtArrival);
    EXPECT_EQ(stream.Events().back()["written_ms"].isDouble(), true);

    // Going offline is pushed too, in the window's words.
    Logger->Press();
    ASSERT_TRUE(WaitUntil([&] {
        return stream.Events().back()["link"].toObject()["text"].toString() == QStringLiteral("オフライン");
    })) << stream.Received().constData();
}

TEST_F(PageHttpTest, AMeasurementWhoseLineTheLogLostIsShownLostAndNeverWritten)
{
    StartLogger();
    TStreamClient stream(Port);
    ASSERT_TRUE(WaitUntil([&] { return !stream.Events().empty(); })) << stream.Received().constData();
    // A measurement of these values, as the live stream and /api/now tell it.
    const auto measure = [&](const QByteArray& reply) {
        Sim->ScriptTemperatureLines({reply.toStdString()});
        Logger->MeasureNow();
        const QString first = QString::fromLatin1(reply.left(reply.indexOf(',')));
        QJsonObject event;
        EXPECT_TRUE(WaitUntil([&] {
            event = stream.Events().back();
            return event["channels"].toArray()[0].toObject()["value"].toString() == first;
        })) << stream.Received().constData();
        const QJsonObject now = QJsonDocument::fromJson(Get("/api/now").Body).object();
        EXPECT_TRUE(now["written_ms"] == event["written_ms"] && now["line_lost"] == event["line_lost"])
            << QJsonDocument(now).toJson().constData();
        return event;
    };

    // The day's log replaced by a folder: its lines cannot be written, for real.
    ASSERT_TRUE(QFile::remove(LogFileName));
    ASSERT_TRUE(QDir().mkdir(LogFileName));
    const QJsonObject lost = measure("30.5,31.0,32.0,33.5");
    EXPECT_TRUE(lost["written_ms"].isNull()) << QJsonDocument(lost).toJson().constData();
    EXPECT_EQ(lost["line_lost"].type(), QJsonValue::Bool);
    EXPECT_TRUE(lost["line_lost"].toBool());
    EXPECT_EQ(lost["channels"].toArray()[3].toObject()["number"].toDouble(), 33.5); // the values still shown

    // The log writable again: the next line is on disk, and said so.
    ASSERT_TRUE(QDir().rmdir(LogFileName));
    const QJsonObject written = measure("34.5,35.0,36.0,37.5");
    EXPECT_TRUE(written["written_ms"].isDouble()) << QJsonDocument(written).toJson().constData();
    EXPECT_EQ(written["line_lost"].type(), QJsonValue::Bool);
    EXPECT_FALSE(written["line_lost"].toBool());
    const QByteArray log = ReadWholeFile(LogFileName);
    EXPECT_TRUE(log.contains(written["time"].toString().toLatin1() + ",34.5,35.0,36.0,37.5\r\n")) << log.constData();
    EXPECT_FALSE(log.contains(",30.5,31.0,32.0,33.5")) << log.constData();
}

TEST_F(PageHttpTest, LiveStreamsAreCappedAndAClientThatStopsReadingIsDropped)
{
    StartLogger();
    THttpListener* listener = Logger->Publishers()->PageListener();
    ASSERT_NE(listener, nullptr);

    // A client that asks for the stream and then reads nothing, with a small window.
    const int quiet = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(quiet, 0);
    const int small = 4096;
    ASSERT_EQ(::setsockopt(quiet, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(quiet, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const char request[] = "GET /api/events HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(quiet, request, sizeof request - 1, 0), ssize_t(sizeof request - 1));

    std::vector<std::unique_ptr<TStreamClient>> readers;
    for (int i = 0; i < THttpListener::MaxStreams - 1; ++i)
        readers.push_back(std::make_unique<TStreamClient>(Port));
    ASSERT_TRUE(WaitUntil([&] { return listener->OpenStreams() == THttpListener::MaxStreams; }))
        << listener->OpenStreams();
    // One more is turned away, and says why.
    const TAnswer refused = Get("/api/events");
    EXPECT_EQ(refused.StatusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(listener->OpenStreams(), THttpListener::MaxStreams);

    // Events keep coming (a big one at each look, far more than any measurement): the quiet
    // client's backlog grows until it is dropped; the readers, who take each as it comes, stay.
    const QByteArray chunk = ": " + QByteArray(16 * 1024, 'x') + "\n\n";
    int sent = 0;
    EXPECT_TRUE(WaitUntil([&] {
        listener->Broadcast(chunk);
        ++sent;
        return listener->OpenStreams() == THttpListener::MaxStreams - 1;
    })) << sent;
    // It was the quiet one that went: its connection is closed from the other side.
    char rest[4096];
    ssize_t got = 0;
    while ((got = ::recv(quiet, rest, sizeof rest, 0)) > 0) {}
    EXPECT_TRUE(got == 0 || errno == ECONNRESET) << got << ' ' << errno;
    ::close(quiet);
    for (const auto& reader : readers)
        EXPECT_FALSE(reader->Closed());
    // The stream has room again.
    TStreamClient again(Port);
    EXPECT_TRUE(WaitUntil([&] { return listener->OpenStreams() == THttpListener::MaxStreams; }));
}

TEST_F(PageHttpTest, ChartsBeingReadAreCappedAndTheRestAskedToComeBack)
{
    // A year of logs, so that each reading takes a while.
    for (int day = 0; day < 365; ++day) {
        const QDate date = QDate(2023, 1, 1).addDays(day);
        QByteArray text;
        for (int hour = 0; hour < 24; ++hour)
            text += date.toString(QStringLiteral("yyyy/MM/dd ")).toLatin1() + QByteArray::number(100 + hour).mid(1)
                    + ":00:00,20.5,21.5,22.5,23.5\r\n";
        WriteWholeFile(Dir.filePath(date.toString(QStringLiteral("'vorn'yyMMdd'.csv'"))), text);
    }
    StartLogger();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    // Far more at once than are read at once: even if a reading ends while they come, some wait.
    for (int i = 0; i < 4 * TPageView::MaxChartReadings; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, Port);
        clients.back()->write("GET /api/chart?period=year&date=2023-05-01 HTTP/1.1\r\n\r\n");
    }
    std::vector<QByteArray> answers(clients.size());
    ASSERT_TRUE(WaitUntil([&] {
        bool all = true;
        for (size_t i = 0; i < clients.size(); ++i) {
            answers[i] += clients[i]->readAll();
            all = all && clients[i]->state() == QAbstractSocket::UnconnectedState;
        }
        return all;
    }));
    int read = 0;
    int busy = 0;
    for (const QByteArray& answer : answers) {
        if (answer.startsWith("HTTP/1.1 200 OK") && answer.contains("\"title\":\"2023\""))
            ++read;
        else if (answer.startsWith("HTTP/1.1 503 ") && answer.contains("\r\nRetry-After: "))
            ++busy;
    }
    EXPECT_EQ(read + busy, int(answers.size()));
    EXPECT_GE(read, 1);
    EXPECT_GE(busy, 1);
    // Once they are read, a chart is read again.
    EXPECT_TRUE(Get("/api/chart?period=year&date=2023-05-01").StatusLine == "HTTP/1.1 200 OK");
}

TEST_F(PageHttpTest, APeriodWithoutLogsIsAnEmptyChart)
{
    StartLogger();
    const QJsonObject year = QJsonDocument::fromJson(Get("/api/chart?period=year&date=2001-06-01").Body).object();
    EXPECT_EQ(year["title"].toString(), QStringLiteral("2001"));
    EXPECT_TRUE(year["bands"].toBool());
    const QJsonArray channels = year["channels"].toArray();
    ASSERT_EQ(channels.size(), 4);
    for (const QJsonValue& channel : channels)
        EXPECT_TRUE(channel.toObject()["days"].toArray().isEmpty());
}

TEST_F(PageHttpTest, WithThePageOffOnlyTheMetricsAreServed)
{
    StartLogger(false, true);
    EXPECT_EQ(Get("/metrics").StatusLine, "HTTP/1.1 200 OK");
    for (const QByteArray path : {"/", "/api/now", "/api/events", "/page.js"})
        EXPECT_EQ(Get(path).StatusLine, "HTTP/1.1 404 Not Found") << path.constData();
    EXPECT_EQ(Logger->Publishers()->PageListener(), nullptr);
}
