// Which HTTP server the logger's web page should use: our own listener (http/HttpListener.h, the
// program's: the metrics endpoint's rules grown by answers given later and event streams), libmicrohttpd
// (driven from the Qt event loop through its epoll descriptor, no thread of its own) and Qt HTTP
// Server 6.4. Each serves the same page: / and four assets (a 50 KB /page.js, a stylesheet, an icon and
// a 1 KB JSON at /api/now), and a Server-Sent-Events stream at /api/events with an event every 100 ms.
//
// Each server runs alone in a child process of this program (bench_http_servers --serve KIND
// EVENT_BYTES BACKLOG_CAP, see TStreamOptions), so that its memory and descriptors are its own;
// this process is the clients, all on 127.0.0.1.
// Printed side by side: throughput on new connections and on one kept-alive connection, a page
// load, the memory idle and with 10 event streams, and what each does against hostile clients
// (slowloris, a huge request head, a huge body on GET, a stream that is never read, 500
// connections at once, methods other than GET and HEAD). The machine is shared: compare ratios.
#include "http/HttpListener.h"

#include <QCoreApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QIODevice>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ---------------------------------------------------------------------------------------------
// What every server serves.

struct TAsset {
    QByteArray Path;
    QByteArray Type;
    QByteArray Body;
};

QByteArray Filler(qsizetype size, const QByteArray& line)
{
    QByteArray text;
    while (text.size() < size)
        text += line;
    text.truncate(size);
    return text;
}

// The page and its four assets; a page load is the first, then the other four at once.
const std::vector<TAsset>& Assets()
{
    static const std::vector<TAsset> assets = {
        {"/", "text/html; charset=utf-8",
         "<!doctype html><html><head><script src=\"/page.js\"></script><link rel=\"stylesheet\" href=\"/page.css\">"
             + Filler(2000, "<p>vornmeter</p>\n") + "</html>\n"},
        {"/page.js", "text/javascript; charset=utf-8", Filler(50 * 1024, "function f(x) { return x * 2; }\n")},
        {"/page.css", "text/css; charset=utf-8", Filler(8 * 1024, "body { margin: 0; }\n")},
        {"/icon.svg", "image/svg+xml", Filler(4 * 1024, "<!-- icon -->\n")},
        {"/api/now", "application/json",
         "{\"channels\":[" + Filler(1000, "{\"ch\":1,\"t\":21.5},") + "{\"ch\":2,\"t\":22.0}]}"},
    };
    return assets;
}

const TAsset* FindAsset(const QByteArray& path)
{
    for (const TAsset& asset : Assets())
        if (asset.Path == path)
            return &asset;
    return nullptr;
}

constexpr int EventPeriodMs = 100;

// How a server's event streams go.
struct TStreamOptions {
    qsizetype EventBytes = 64; // the size of each event
    // The unsent bytes a stream may hold back before the server closes it, a client that does not
    // read; 0: no such check (what each server does by itself).
    qsizetype BacklogCap = 256 * 1024;
};

// One event of eventBytes bytes (at least a short line), numbered.
QByteArray Event(qsizetype eventBytes, quint64 number)
{
    const QByteArray head = "id: " + QByteArray::number(number) + "\ndata: ";
    return head + Filler(std::max<qsizetype>(eventBytes - head.size() - 2, 8), "x") + "\n\n";
}

const QByteArray EventStreamType = "text/event-stream";

// ---------------------------------------------------------------------------------------------
// Our own listener: the program's THttpListener (http/HttpListener.h) with the page's paths, its
// event stream fed by Broadcast. Its limit on a stream's unsent bytes is built in (a BacklogCap of
// 0 cannot turn it off).

class TOwnServer : public QObject {
public:
    explicit TOwnServer(const TStreamOptions& options) : FOptions(options)
    {
        FListener.OnRequest = [this](const THttpRequestHead& head, THttpListener::TRequestId id) {
            if (head.Path == "/api/events") {
                THttpResponse stream;
                stream.ContentType = EventStreamType;
                stream.CacheControl = "no-cache";
                FListener.OpenStream(id, stream, {});
            } else if (const TAsset* asset = FindAsset(head.Path)) {
                THttpResponse answer;
                answer.ContentType = asset->Type;
                answer.Body = asset->Body;
                FListener.Answer(id, answer);
            } else {
                FListener.Answer(id, TextResponse("404 Not Found", "not found\n"));
            }
        };
        connect(&FEvents, &QTimer::timeout, this,
                [this] { FListener.Broadcast(Event(FOptions.EventBytes, ++FEventNumber)); });
        FEvents.start(EventPeriodMs);
    }

    bool Listen() { return FListener.Listen(QHostAddress::LocalHost, 0).isEmpty(); }
    quint16 Port() const { return FListener.Port(); }

private:
    THttpListener FListener;
    QTimer FEvents;
    TStreamOptions FOptions;
    quint64 FEventNumber = 0;
};

// ---------------------------------------------------------------------------------------------
// libmicrohttpd, with its limits on, run from the Qt event loop: its epoll descriptor wakes a
// socket notifier, and a timer follows MHD_get_timeout; no thread of its own. A stream is a
// callback response that suspends its connection while no event waits and is resumed by the next.

class TMhdServer : public QObject {
public:
    explicit TMhdServer(const TStreamOptions& options) : FOptions(options)
    {
        FWake.setSingleShot(true);
        connect(&FWake, &QTimer::timeout, this, [this] { Run(); });
        connect(&FEvents, &QTimer::timeout, this, [this] { Broadcast(); });
    }

    ~TMhdServer() override
    {
        if (!FDaemon)
            return;
        for (TStream* stream : FStreams) // a suspended connection must be resumed before the stop
            if (stream->Suspended)
                MHD_resume_connection(stream->Connection);
        MHD_stop_daemon(FDaemon);
        for (const auto& [path, response] : FResponses)
            MHD_destroy_response(response);
    }

    bool Listen()
    {
        for (const TAsset& asset : Assets()) {
            MHD_Response* response = MHD_create_response_from_buffer(
                size_t(asset.Body.size()), const_cast<char*>(asset.Body.constData()), MHD_RESPMEM_PERSISTENT);
            if (!response || MHD_add_response_header(response, "Content-Type", asset.Type.constData()) != MHD_YES)
                return false;
            FResponses[asset.Path] = response;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FDaemon = MHD_start_daemon(
            MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG, 0, nullptr, nullptr, &TMhdServer::Access,
            this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_LIMIT, unsigned(THttpListener::MaxConnections),
            MHD_OPTION_CONNECTION_TIMEOUT, unsigned(THttpListener::RequestTimeoutMs / 1000),
            MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(16 * 1024), MHD_OPTION_LISTEN_BACKLOG_SIZE,
            unsigned(2 * THttpListener::MaxConnections), MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
        if (!FDaemon)
            return false;
        const MHD_DaemonInfo* port = MHD_get_daemon_info(FDaemon, MHD_DAEMON_INFO_BIND_PORT);
        const MHD_DaemonInfo* epoll = MHD_get_daemon_info(FDaemon, MHD_DAEMON_INFO_EPOLL_FD);
        if (!port || !epoll)
            return false;
        FPort = port->port;
        FNotifier = new QSocketNotifier(epoll->epoll_fd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, [this] { Run(); });
        FEvents.start(EventPeriodMs);
        Run();
        return true;
    }

    quint16 Port() const { return FPort; }

private:
    struct TStream {
        TMhdServer* Server;
        MHD_Connection* Connection;
        QByteArray Pending; // events not handed to the library yet
        bool Suspended = false;
        bool Dropped = false;
    };

    // Lets the library do what its descriptors allow, then wakes it when its next time-out is due.
    void Run()
    {
        if (MHD_run(FDaemon) != MHD_YES)
            std::fprintf(stderr, "MHD_run failed\n");
        MHD_UNSIGNED_LONG_LONG timeoutMs = 0;
        if (MHD_get_timeout(FDaemon, &timeoutMs) == MHD_YES)
            FWake.start(int(std::min<MHD_UNSIGNED_LONG_LONG>(timeoutMs, 60000)));
        else
            FWake.stop();
    }

    static MHD_Result Queue(MHD_Connection* connection, unsigned status, const char* text, const char* allow = nullptr)
    {
        MHD_Response* response =
            MHD_create_response_from_buffer(std::strlen(text), const_cast<char*>(text), MHD_RESPMEM_PERSISTENT);
        if (!response)
            return MHD_NO;
        if (allow)
            MHD_add_response_header(response, "Allow", allow);
        const MHD_Result queued = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        return queued;
    }

    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char* /*version*/, const char* /*uploadData*/, size_t* uploadDataSize,
                             void** requestState)
    {
        auto* server = static_cast<TMhdServer*>(self);
        // The first call comes with the head. A request without a body is answered on the next call,
        // as the library expects, and its connection may be kept; one with a body is answered at
        // once, which makes the library close the connection rather than read the body.
        static char headSeen;
        const bool hasBody =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)
            || MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        if (!*requestState && !hasBody) {
            *requestState = &headSeen;
            return MHD_YES;
        }
        *uploadDataSize = 0;
        const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && !head)
            return Queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n", "GET, HEAD");
        if (std::strcmp(url, "/api/events") == 0 && !head)
            return server->OpenStream(connection);
        const auto found = server->FResponses.find(QByteArray(url));
        if (found == server->FResponses.end())
            return Queue(connection, MHD_HTTP_NOT_FOUND, "not found\n");
        return MHD_queue_response(connection, MHD_HTTP_OK, found->second);
    }

    MHD_Result OpenStream(MHD_Connection* connection)
    {
        auto* stream = new TStream{this, connection, {}};
        MHD_Response* response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &TMhdServer::ReadStream, stream, &FreeStream);
        if (!response) {
            delete stream;
            return MHD_NO;
        }
        FStreams.push_back(stream);
        MHD_Result queued = MHD_add_response_header(response, "Content-Type", EventStreamType.constData());
        if (queued == MHD_YES)
            queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response); // frees the stream now when not queued, else when the response ends
        return queued;
    }

    static ssize_t ReadStream(void* cls, uint64_t /*position*/, char* buffer, size_t max)
    {
        auto* stream = static_cast<TStream*>(cls);
        if (stream->Dropped)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        if (stream->Pending.isEmpty()) {
            MHD_suspend_connection(stream->Connection); // until the next event
            stream->Suspended = true;
            return 0;
        }
        const size_t size = std::min(max, size_t(stream->Pending.size()));
        std::memcpy(buffer, stream->Pending.constData(), size);
        stream->Pending.remove(0, qsizetype(size));
        return ssize_t(size);
    }

    static void FreeStream(void* cls)
    {
        auto* stream = static_cast<TStream*>(cls);
        auto& streams = stream->Server->FStreams;
        streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        delete stream;
    }

    void Broadcast()
    {
        const QByteArray event = Event(FOptions.EventBytes, ++FEventNumber);
        for (TStream* stream : FStreams) {
            if (FOptions.BacklogCap && stream->Pending.size() > FOptions.BacklogCap)
                stream->Dropped = true; // a client that does not read
            else
                stream->Pending += event;
            if (stream->Suspended) {
                stream->Suspended = false;
                MHD_resume_connection(stream->Connection);
            }
        }
        Run();
    }

    MHD_Daemon* FDaemon = nullptr;
    std::map<QByteArray, MHD_Response*> FResponses;
    std::vector<TStream*> FStreams;
    QSocketNotifier* FNotifier = nullptr;
    QTimer FWake;
    QTimer FEvents;
    quint16 FPort = 0;
    TStreamOptions FOptions;
    quint64 FEventNumber = 0;
};

// ---------------------------------------------------------------------------------------------
// Qt HTTP Server 6.4. It has no limits to set. Its one way to send a body that is not there yet is
// a sequential QIODevice handed to QHttpServerResponder::write: it copies what the device has into
// the socket whenever the device signals readyRead, with no length and no chunking (the body ends
// when the connection does), so a stream is such a device that never reports its end.

class TEventDevice : public QIODevice {
public:
    TEventDevice(QTcpSocket* socket, qsizetype backlogCap) : FSocket(socket), FBacklogCap(backlogCap)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        FPending = ": stream\n\n"; // the responder ends a device that has nothing at first
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override { return FPending.size() + QIODevice::bytesAvailable(); }

    // Adds an event, or closes the connection of a client that does not read.
    void Push(const QByteArray& event)
    {
        if (!FSocket)
            return;
        if (FBacklogCap && FSocket->bytesToWrite() > FBacklogCap) {
            FSocket->abort();
            return;
        }
        FPending += event;
        emit readyRead();
    }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 size = std::min<qint64>(max, FPending.size());
        std::memcpy(data, FPending.constData(), size_t(size));
        FPending.remove(0, size);
        return size;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QPointer<QTcpSocket> FSocket;
    qsizetype FBacklogCap;
    QByteArray FPending;
};

class TQtServer : public QObject {
public:
    explicit TQtServer(const TStreamOptions& options) : FOptions(options)
    {
        const auto getOrHead = QHttpServerRequest::Method::Get | QHttpServerRequest::Method::Head;
        for (const TAsset& asset : Assets())
            FServer.route(QString::fromLatin1(asset.Path), getOrHead,
                          [&asset] { return QHttpServerResponse(asset.Type, asset.Body); });
        FServer.route("/api/events", QHttpServerRequest::Method::Get,
                      [this](const QHttpServerRequest&, QHttpServerResponder&& responder) {
                          auto* device = new TEventDevice(responder.socket(), FOptions.BacklogCap);
                          FStreams.append(device);
                          responder.write(device, {{"Content-Type", EventStreamType}, {"Cache-Control", "no-cache"}});
                      });
        connect(&FEvents, &QTimer::timeout, this, [this] { Broadcast(); });
        FEvents.start(EventPeriodMs);
    }

    bool Listen()
    {
        FPort = FServer.listen(QHostAddress::LocalHost, 0);
        return FPort != 0;
    }
    quint16 Port() const { return FPort; }

private:
    void Broadcast()
    {
        const QByteArray event = Event(FOptions.EventBytes, ++FEventNumber);
        FStreams.removeAll(nullptr);
        for (const QPointer<TEventDevice>& stream : std::as_const(FStreams))
            stream->Push(event);
    }

    QHttpServer FServer;
    QList<QPointer<TEventDevice>> FStreams;
    QTimer FEvents;
    quint16 FPort = 0;
    TStreamOptions FOptions;
    quint64 FEventNumber = 0;
};

// The child: runs one server and writes its port on standard output.
template <typename TServer>
int Serve(int argc, char** argv, const TStreamOptions& options)
{
    QCoreApplication app(argc, argv);
    TServer server(options);
    if (!server.Listen()) {
        std::fprintf(stderr, "the server could not listen\n");
        return 1;
    }
    std::printf("%u\n", unsigned(server.Port()));
    std::fflush(stdout);
    return app.exec();
}

// ---------------------------------------------------------------------------------------------
// The clients.

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// A TCP connection to 127.0.0.1:port; -1 when it cannot be made. receiveBuffer, when set, is the
// socket's receive buffer (set before connecting, so the window offered is that small).
int Connect(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0
        || (receiveBuffer > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0)
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to timeoutMs for fd to be ready for events; false on time-out.
bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int ready;
    do
        ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool SendAll(int fd, const QByteArray& data, int timeoutMs = 5000)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        if (!WaitFor(fd, POLLOUT, timeoutMs))
            return false;
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        sent += std::max<ssize_t>(n, 0);
    }
    return true;
}

struct TReply {
    int Status = 0;           // 0: no answer (closed, reset or timed out)
    qint64 BodyBytes = 0;     // of a whole answer
    bool ServerCloses = true; // the server said Connection: close, or the body ends with the connection
};

// A connection with what was read past the last answer.
struct TConnection {
    int Fd = -1;
    QByteArray Buffered;
    ~TConnection()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Reads up to more bytes within timeoutMs into connection's buffer; false on close, error or time-out.
bool ReadMore(TConnection& connection, int timeoutMs)
{
    if (!WaitFor(connection.Fd, POLLIN, timeoutMs))
        return false;
    char buffer[65536];
    const ssize_t n = ::recv(connection.Fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    connection.Buffered.append(buffer, n);
    return true;
}

// Reads one answer: its head, then a body of Content-Length bytes or up to the close.
TReply ReadReply(TConnection& connection, bool headOnly = false, int timeoutMs = 10000)
{
    TReply reply;
    qsizetype headEnd;
    while ((headEnd = connection.Buffered.indexOf("\r\n\r\n")) < 0) {
        if (connection.Buffered.size() > 65536 || !ReadMore(connection, timeoutMs))
            return reply;
    }
    const QByteArray head = connection.Buffered.left(headEnd).toLower();
    connection.Buffered.remove(0, headEnd + 4);
    const QList<QByteArray> statusLine = head.left(head.indexOf("\r\n")).split(' ');
    const int status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    qint64 length = -1;
    reply.ServerCloses = head.contains("\r\nconnection: close");
    for (const QByteArray& line : head.split('\n'))
        if (line.startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    if (headOnly || status == 204 || status == 304)
        length = 0;
    if (length < 0) {
        reply.ServerCloses = true;
        while (ReadMore(connection, timeoutMs)) {}
        length = connection.Buffered.size();
    }
    while (connection.Buffered.size() < length)
        if (!ReadMore(connection, timeoutMs))
            return reply;
    connection.Buffered.remove(0, length);
    reply.Status = status;
    reply.BodyBytes = length;
    return reply;
}

QByteArray Request(const QByteArray& method, const QByteArray& path, const QByteArray& extra = {})
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// One GET on a new connection.
TReply Get(quint16 port, const QByteArray& path, int timeoutMs = 10000)
{
    TConnection connection{Connect(port), {}};
    if (connection.Fd < 0 || !SendAll(connection.Fd, Request("GET", path, "Connection: close\r\n")))
        return {};
    return ReadReply(connection, false, timeoutMs);
}

// ---------------------------------------------------------------------------------------------
// The server's process and what it holds.

class TChild {
public:
    TChild(const char* kind, const TStreamOptions& options)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string bytes = std::to_string(options.EventBytes);
        std::string cap = std::to_string(options.BacklogCap);
        char* args[] = {const_cast<char*>("bench_http_servers"),
                        const_cast<char*>("--serve"),
                        const_cast<char*>(kind),
                        bytes.data(),
                        cap.data(),
                        nullptr};
        if (posix_spawn(&FPid, "/proc/self/exe", &actions, nullptr, args, environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[32] = {};
        size_t got = 0;
        while (FPid > 0 && got < sizeof line - 1 && WaitFor(out[0], POLLIN, 10000)) {
            const ssize_t n = ::read(out[0], line + got, 1);
            if (n <= 0 || line[got] == '\n')
                break;
            got += size_t(n);
        }
        ::close(out[0]);
        FPort = quint16(std::atoi(line));
    }
    ~TChild()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGTERM);
        int status;
        ::waitpid(FPid, &status, 0);
    }

    quint16 Port() const { return FPort; }

    // A figure of /proc/PID/status (VmRSS, VmHWM: kB; Threads), -1 when not found.
    long Status(const char* field) const
    {
        FILE* file = std::fopen(("/proc/" + std::to_string(FPid) + "/status").c_str(), "r");
        if (!file)
            return -1;
        char line[256];
        long value = -1;
        const size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, file))
            if (std::strncmp(line, field, length) == 0 && line[length] == ':')
                value = std::atol(line + length + 1);
        std::fclose(file);
        return value;
    }
    double RssMb() const { return double(Status("VmRSS")) / 1024.0; }
    double PeakMb() const { return double(Status("VmHWM")) / 1024.0; }

    int Descriptors() const
    {
        DIR* dir = ::opendir(("/proc/" + std::to_string(FPid) + "/fd").c_str());
        if (!dir)
            return -1;
        int count = 0;
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.';
        ::closedir(dir);
        return count;
    }

private:
    pid_t FPid = -1;
    quint16 FPort = 0;
};

// ---------------------------------------------------------------------------------------------
// The figures.

constexpr const char* Kinds[] = {"own", "mhd", "qt"};
constexpr int KindCount = 3;

struct TTable {
    std::vector<std::string> Rows;
    std::map<std::string, std::array<std::string, KindCount>> Cells;

    void Set(const std::string& row, int kind, const std::string& value)
    {
        if (!Cells.count(row))
            Rows.push_back(row);
        Cells[row][size_t(kind)] = value;
    }
    void Print() const
    {
        std::printf("%-42s | %-32s | %-32s | %s\n", "", "own listener", "libmicrohttpd", "QHttpServer 6.4");
        for (const std::string& row : Rows) {
            const auto& cells = Cells.at(row);
            std::printf("%-42s | %-32s | %-32s | %s\n", row.c_str(), cells[0].c_str(), cells[1].c_str(),
                        cells[2].c_str());
        }
    }
};

std::string Format(const char* format, double a, double b = 0, double c = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

constexpr int Requests = 2000;

std::string Throughput(const std::vector<double>& ms, double totalMs)
{
    if (int(ms.size()) < Requests)
        return Format("fails after %.0f", double(ms.size()));
    return Format("%.0f/s %.2f/%.2f ms", 1000.0 * Requests / totalMs, Percentile(ms, 0.5), Percentile(ms, 0.99));
}

void MeasureThroughput(TTable& table, int kind, quint16 port)
{
    std::vector<double> ms;
    auto start = TClock::now();
    for (int i = 0; i < Requests; ++i) {
        const auto one = TClock::now();
        if (Get(port, "/api/now").Status != 200)
            break;
        ms.push_back(MsSince(one));
    }
    table.Set("new connections: req/s, median/p99", kind, Throughput(ms, MsSince(start)));

    ms.clear();
    TConnection connection{Connect(port), {}};
    start = TClock::now();
    std::string refused;
    for (int i = 0; i < Requests && connection.Fd >= 0; ++i) {
        const auto one = TClock::now();
        if (!SendAll(connection.Fd, Request("GET", "/api/now")))
            break;
        const TReply reply = ReadReply(connection);
        if (reply.Status != 200)
            break;
        ms.push_back(MsSince(one));
        if (reply.ServerCloses) {
            refused = "no keep-alive";
            break;
        }
    }
    table.Set("keep-alive: req/s, median/p99", kind, refused.empty() ? Throughput(ms, MsSince(start)) : refused);
}

void MeasurePageLoad(TTable& table, int kind, quint16 port)
{
    std::vector<double> ms;
    bool whole = true;
    for (int round = 0; round < 20; ++round) {
        const auto start = TClock::now();
        whole = whole && Get(port, "/").Status == 200;
        std::vector<std::thread> fetches;
        std::array<int, 4> status{};
        for (size_t i = 0; i < 4; ++i)
            fetches.emplace_back([&, i] { status[i] = Get(port, Assets()[i + 1].Path).Status; });
        for (std::thread& fetch : fetches)
            fetch.join();
        ms.push_back(MsSince(start));
        whole = whole && std::all_of(status.begin(), status.end(), [](int s) { return s == 200; });
    }
    table.Set("page load (/ + 4 at once), median/max ms", kind,
              whole ? Format("%.2f / %.2f", Percentile(ms, 0.5), Percentile(ms, 1.0)) : "failed");
}

// An open event stream: its answer's head read.
std::unique_ptr<TConnection> OpenStream(quint16 port, int receiveBuffer = 0)
{
    auto connection = std::make_unique<TConnection>();
    connection->Fd = Connect(port, receiveBuffer);
    if (connection->Fd < 0 || !SendAll(connection->Fd, Request("GET", "/api/events")))
        return nullptr;
    return connection;
}

void MeasureMemory(TTable& table, int kind, const TChild& child)
{
    table.Set("threads", kind, Format("%.0f", double(child.Status("Threads"))));
    table.Set("RSS idle, MB", kind, Format("%.1f", child.RssMb()));
    std::vector<std::unique_ptr<TConnection>> streams;
    for (int i = 0; i < 10; ++i)
        if (auto stream = OpenStream(child.Port()))
            streams.push_back(std::move(stream));
    // Each stream read for a second: how many events came.
    const auto start = TClock::now();
    while (MsSince(start) < 1000)
        for (auto& stream : streams)
            while (WaitFor(stream->Fd, POLLIN, 0) && ReadMore(*stream, 0)) {}
    int events = 0;
    for (auto& stream : streams)
        events += int(stream->Buffered.count("\ndata: "));
    table.Set("10 event streams: events/stream in 1 s", kind,
              streams.size() == 10 ? Format("%.1f", events / 10.0) : "not opened");
    table.Set("peak RSS with 10 streams, MB", kind, Format("%.1f", child.PeakMb()));
}

// Sends head, then filler bytes (as long as there is room, up to total bytes or limitMs), then reads
// the answer if one comes. Gives the bytes the server took and the answer's status.
struct TFlood {
    qint64 Taken = 0;
    int Status = 0;
    bool Closed = false; // the server closed or reset while bytes were still being sent
};
TFlood Flood(quint16 port, const QByteArray& head, char filler, qint64 total, int limitMs)
{
    TFlood flood;
    TConnection connection{Connect(port), {}};
    if (connection.Fd < 0)
        return flood;
    const int sendBuffer = 64 * 1024;
    ::setsockopt(connection.Fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    ::fcntl(connection.Fd, F_SETFL, O_NONBLOCK);
    const QByteArray chunk(64 * 1024, filler);
    QByteArray pending = head;
    const auto start = TClock::now();
    while (flood.Taken < total && MsSince(start) < limitMs) {
        pollfd p{connection.Fd, POLLOUT | POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if (p.revents & (POLLIN | POLLERR | POLLHUP))
            break; // an answer, or the end
        if (pending.isEmpty())
            pending = chunk.left(qsizetype(std::min<qint64>(chunk.size(), total - flood.Taken)));
        const ssize_t n = ::send(connection.Fd, pending.constData(), size_t(pending.size()), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            flood.Closed = true;
            break;
        }
        flood.Taken += n;
        pending.remove(0, n);
    }
    ::fcntl(connection.Fd, F_SETFL, 0);
    if (!flood.Closed && WaitFor(connection.Fd, POLLIN, 2000)) {
        const TReply reply = ReadReply(connection, false, 2000);
        flood.Status = reply.Status;
        flood.Closed = reply.Status == 0;
    }
    return flood;
}

std::string FloodFigure(const TFlood& flood, const TChild& child, double rssBeforeMb)
{
    const std::string answer = flood.Status   ? Format("%.0f", flood.Status)
                               : flood.Closed ? std::string("closed")
                                              : std::string("no answer");
    return answer + Format(", took %.1f MB, +%.1f MB", double(flood.Taken) / 1e6, child.PeakMb() - rssBeforeMb);
}

// A normal GET /api/now, tried again while it is refused, for up to limitMs: the time to an answer.
std::string AnsweredWithin(quint16 port, int limitMs)
{
    const auto start = TClock::now();
    int tries = 0;
    while (MsSince(start) < limitMs) {
        ++tries;
        if (Get(port, "/api/now", int(limitMs - MsSince(start))).Status == 200)
            return Format("yes, %.0f ms (%.0f tries)", MsSince(start), tries);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a client's pause before it tries again
    }
    return Format("no (%.0f tries in %.0f s)", tries, limitMs / 1000.0);
}

void Slowloris(TTable& table, int kind, const TChild& child)
{
    std::vector<std::unique_ptr<TConnection>> stalled;
    for (int i = 0; i < 100; ++i) {
        auto connection = std::make_unique<TConnection>();
        connection->Fd = Connect(child.Port());
        if (connection->Fd >= 0 && SendAll(connection->Fd, "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "))
            stalled.push_back(std::move(connection));
    }
    table.Set("(1) slowloris x100: GET answered?", kind, AnsweredWithin(child.Port(), 15000));
}

void HugeHead(TTable& table, int kind, quint16 port, const TChild& child, bool endless)
{
    const double before = child.RssMb();
    TFlood flood;
    if (endless) {
        flood = Flood(port, "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Endless: ", 'a', 64 << 20, 5000);
    } else {
        QByteArray head = "GET /api/now HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (int i = 0; head.size() < (1 << 20); ++i)
            head += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'a') + "\r\n";
        head += "\r\n";
        flood = Flood(port, head, 'a', head.size(), 5000);
    }
    table.Set(endless ? "(2b) endless header line (64 MB, 5 s)" : "(2a) 1 MB request head", kind,
              FloodFigure(flood, child, before));
}

void HugeBody(TTable& table, int kind, quint16 port, const TChild& child)
{
    const double before = child.RssMb();
    const QByteArray head = Request("GET", "/api/now", "Content-Length: 100000000\r\n");
    const TFlood flood = Flood(port, head, 'b', head.size() + 100000000LL, 10000);
    table.Set("(3) GET + 100 MB body", kind, FloodFigure(flood, child, before));
}

void UnreadStream(TTable& table, int kind, const TChild& child, const std::string& row)
{
    const double before = child.RssMb();
    auto stream = OpenStream(child.Port(), 4096);
    if (!stream) {
        table.Set(row, kind, "not opened");
        return;
    }
    std::vector<double> rss;
    for (int second = 0; second < 10; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the figure is the memory after each second
        rss.push_back(child.RssMb());
    }
    // Dropped when the stream ends after what was sent is read (within 5 s; a kept stream goes on).
    bool ended = false;
    const auto draining = TClock::now();
    while (!ended && MsSince(draining) < 5000 && WaitFor(stream->Fd, POLLIN, 1000)) {
        char buffer[65536];
        const ssize_t n = ::recv(stream->Fd, buffer, sizeof buffer, 0);
        ended = n <= 0;
    }
    table.Set(row, kind, Format("%.1f>%.1f>%.1f", before, rss[4], rss[9]) + (ended ? ", dropped" : ", kept"));
}

void ManyConnections(TTable& table, int kind, const TChild& child)
{
    std::vector<std::unique_ptr<TConnection>> open;
    for (int i = 0; i < 500; ++i) {
        auto connection = std::make_unique<TConnection>();
        connection->Fd = Connect(child.Port());
        if (connection->Fd >= 0)
            open.push_back(std::move(connection));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // time for the server to accept them
    const int held = child.Descriptors();
    table.Set("(5) 500 connections: GET answered?", kind, AnsweredWithin(child.Port(), 10000));
    table.Set("(5) 500 connections: server's fds", kind, Format("%.0f", held));
}

void Methods(TTable& table, int kind, quint16 port)
{
    const std::pair<const char*, QByteArray> requests[] = {
        {"POST", Request("POST", "/api/now", "Content-Length: 5\r\n") + "hello"},
        {"PUT", Request("PUT", "/page.js", "Content-Length: 5\r\n") + "hello"},
        {"DELETE", Request("DELETE", "/api/now")},
        {"CONNECT", "CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n"},
        {"HEAD", Request("HEAD", "/page.js")},
    };
    std::string answers;
    for (const auto& [name, request] : requests) {
        TConnection connection{Connect(port), {}};
        const bool head = std::strcmp(name, "HEAD") == 0;
        int status = 0;
        if (connection.Fd >= 0 && SendAll(connection.Fd, request))
            status = ReadReply(connection, head, 3000).Status;
        answers += std::string(answers.empty() ? "" : " ") + (status ? std::to_string(status) : std::string("-"));
    }
    table.Set("(6) status: POST PUT DELETE CONNECT HEAD", kind, answers);
}

int RunBenchmark()
{
    TTable table;
    for (int kind = 0; kind < KindCount; ++kind) {
        std::fprintf(stderr, "# %s\n", Kinds[kind]);
        {
            TChild child(Kinds[kind], TStreamOptions{});
            if (!child.Port()) {
                std::fprintf(stderr, "the %s server did not start\n", Kinds[kind]);
                return 1;
            }
            MeasurePageLoad(table, kind, child.Port()); // a first page load warms the server up
            MeasureMemory(table, kind, child);
            MeasureThroughput(table, kind, child.Port());
            MeasurePageLoad(table, kind, child.Port());
        }
        // Each hostile client against a fresh server of its own.
        const auto fresh = [&](const TStreamOptions& options, const std::function<void(const TChild&)>& run) {
            TChild child(Kinds[kind], options);
            Get(child.Port(), "/api/now");
            run(child);
        };
        fresh({}, [&](const TChild& c) { Slowloris(table, kind, c); });
        fresh({}, [&](const TChild& c) { HugeHead(table, kind, c.Port(), c, false); });
        fresh({}, [&](const TChild& c) { HugeHead(table, kind, c.Port(), c, true); });
        fresh({}, [&](const TChild& c) { HugeBody(table, kind, c.Port(), c); });
        // 1 MB/s: an event of 100 kB every 100 ms.
        fresh({100 * 1000},
              [&](const TChild& c) { UnreadStream(table, kind, c, "(4) unread stream 1 MB/s 10 s, RSS MB"); });
        fresh({100 * 1000, 0},
              [&](const TChild& c) { UnreadStream(table, kind, c, "(4') same, no backlog check of ours"); });
        fresh({}, [&](const TChild& c) { ManyConnections(table, kind, c); });
        fresh({}, [&](const TChild& c) { Methods(table, kind, c.Port()); });
    }
    table.Print();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 5 && std::strcmp(argv[1], "--serve") == 0) {
        const TStreamOptions options{std::atol(argv[3]), std::atol(argv[4])};
        if (std::strcmp(argv[2], "own") == 0)
            return Serve<TOwnServer>(argc, argv, options);
        if (std::strcmp(argv[2], "mhd") == 0)
            return Serve<TMhdServer>(argc, argv, options);
        if (std::strcmp(argv[2], "qt") == 0)
            return Serve<TQtServer>(argc, argv, options);
        return 2;
    }
    return RunBenchmark();
}
