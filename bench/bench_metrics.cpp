// The metrics endpoint while another local process holds its connections: a holder keeps
// MaxConnections connections open to it, idle, and opens a new one for each the endpoint closes
// (so it churns as fast as the endpoint drops them); meanwhile a scraper makes 25 scrapes one
// after another, each with Prometheus's default time-out of 10 s. Printed: scrapes answered,
// their median and worst time, and how many connections the holder had to open again; the same
// scrapes with nobody holding anything first, as the floor.
#include "http/HttpListener.h"
#include "publish/MetricsText.h"
#include "support/ProcessClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Scrapes = 25;

// A blocking TCP connection to 127.0.0.1:port, with reads and writes timing out after timeoutS; -1
// when it cannot be made.
int Connect(quint16 port, int timeoutS)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval timeout{timeoutS, 0};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One GET /metrics; true when a 200 answer came whole (the server closed after it) within 10 s.
bool Scrape(quint16 port)
{
    const int fd = Connect(port, 10);
    if (fd < 0)
        return false;
    const char request[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QByteArray answer;
    if (::write(fd, request, sizeof request - 1) == ssize_t(sizeof request - 1)) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, got);
        if (got < 0)
            answer.clear(); // reset or timed out: not a whole answer
    }
    ::close(fd);
    return answer.startsWith("HTTP/1.1 200 OK\r\n");
}

struct TScrapeFigures {
    int Answered = 0;
    std::vector<double> Seconds; // of each answered scrape
};

// Runs Scrapes scrapes on a thread of their own while the event loop serves them. hold, when set,
// runs on another thread first: it calls ready once it holds its connections (the scrapes start
// then) and ends when stop becomes readable.
using THolder = std::function<void(int stop, const std::function<void()>& ready)>;
TScrapeFigures ScrapeWhile(quint16 port, const THolder& hold)
{
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    TScrapeFigures figures;
    QEventLoop loop;
    std::thread scraper;
    const auto startScraping = [&] {
        scraper = std::thread([&] {
            for (int i = 0; i < Scrapes; ++i) {
                const double start = WallSeconds();
                if (Scrape(port)) {
                    ++figures.Answered;
                    figures.Seconds.push_back(WallSeconds() - start);
                }
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    };
    std::thread holder;
    if (hold)
        holder =
            std::thread(hold, stop[0], [&] { QMetaObject::invokeMethod(&loop, startScraping, Qt::QueuedConnection); });
    else
        QMetaObject::invokeMethod(&loop, startScraping, Qt::QueuedConnection);
    loop.exec();
    scraper.join(); // it has ended: asking the loop to quit was its last step
    if (::write(stop[1], "x", 1) != 1)
        std::perror("write");
    if (holder.joinable())
        holder.join(); // ends as soon as stop is readable
    ::close(stop[0]);
    ::close(stop[1]);
    std::sort(figures.Seconds.begin(), figures.Seconds.end());
    return figures;
}

void Print(const char* name, const TScrapeFigures& figures, const char* extra)
{
    std::printf("%s: %d of %d answered", name, figures.Answered, Scrapes);
    if (!figures.Seconds.empty())
        std::printf(", median %.2f ms, worst %.2f ms", 1e3 * figures.Seconds[figures.Seconds.size() / 2],
                    1e3 * figures.Seconds.back());
    std::printf("%s\n", extra);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    THttpListener server;
    const QString error = server.Listen(QHostAddress::LocalHost, 0);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    TMetricsSnapshot snapshot;
    snapshot.Online = true;
    snapshot.LastAnswered = true;
    snapshot.Readings = ChannelReadings("23.5,24.0,22.1");
    snapshot.Version = "bench";
    const QByteArray text = MetricsText(snapshot);
    server.OnRequest = [&server, text](const THttpRequestHead&, THttpListener::TRequestId id) {
        server.Answer(id, MetricsResponse(text));
    };
    const quint16 port = server.Port();

    Print("scrapes_alone", ScrapeWhile(port, {}), "");

    std::atomic<long> reopened = 0;
    std::atomic<long> failedOpens = 0;
    const TScrapeFigures held = ScrapeWhile(port, [&](int stop, const std::function<void()>& ready) {
        // pollfd 0 is stop; the others the held connections, re-opened as soon as the server closes
        // them (readable: end of stream or reset; they never send anything).
        std::vector<pollfd> fds(1 + THttpListener::MaxConnections);
        fds[0] = {stop, POLLIN, 0};
        for (size_t i = 1; i < fds.size(); ++i)
            fds[i] = {Connect(port, 10), POLLIN, 0};
        ready(); // its connections wait in the server's queue ahead of any scrape
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                std::perror("poll");
                break;
            }
            if (fds[0].revents != 0)
                break;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].fd >= 0 && fds[i].revents == 0)
                    continue;
                if (fds[i].fd >= 0) {
                    ::close(fds[i].fd);
                    ++reopened;
                }
                fds[i].fd = Connect(port, 10);
                if (fds[i].fd < 0)
                    ++failedOpens; // tried again after the next wake-up
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd >= 0)
                ::close(fds[i].fd);
    });
    char extra[160];
    std::snprintf(extra, sizeof extra,
                  " (%d connections held by another client, %ld re-opened as they were closed, %ld opens failed); "
                  "goal: all answered",
                  THttpListener::MaxConnections, reopened.load(), failedOpens.load());
    Print("scrapes_while_held", held, extra);
    return held.Answered == Scrapes ? 0 : 1;
}
